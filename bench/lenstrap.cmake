# lenstrap_encode_bench: lenstrap's JPEG encoder alone on one BGRX frame (the reference that
# bench/lenstrap_bench.py sets beside lenstrap's capture). X11 builds only.
# Run: build/bin/lenstrap_encode_bench frame.bgra width height [quality-percent] [rounds]
if(NOT APPLE)
  add_executable(lenstrap_encode_bench lenstrap_encode_bench.cpp)
  target_link_libraries(lenstrap_encode_bench PRIVATE lenstrap_platform)
endif()

# lenstrap_painter: a window that paints numbered frames, for bench/glass_bench.mjs.
if(NOT APPLE)
  add_executable(lenstrap_painter lenstrap_painter.cpp)
  pkg_check_modules(PAINTER_XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(lenstrap_painter PRIVATE base PkgConfig::PAINTER_XCB)
endif()

# glass_probe: the painter's number in each JPEG record read on standard input.
if(NOT APPLE)
  add_executable(glass_probe glass_probe.cpp)
  pkg_check_modules(PROBE_JPEG REQUIRED IMPORTED_TARGET libjpeg)
  target_link_libraries(glass_probe PRIVATE PkgConfig::PROBE_JPEG)
endif()
