# Simulator rotation. The routine that reaches the simulator is per platform: CoreSimulator and
# Mach on macOS, the stand-in device set of tools/devsim elsewhere.
if(APPLE)
  set(rotate_platform rotate_darwin.cpp)
else()
  set(rotate_platform rotate_linux.cpp)
endif()
vistrel_unit(rotate
  SOURCES rotate.cpp ${rotate_platform}
  DEPS v_base v_encode proc
  TESTS rotate_test.cpp)
if(APPLE)
  target_link_libraries(v_rotate PUBLIC "-framework Foundation" objc)
endif()
