vistrel_unit(encode
  SOURCES jpeg.cpp scale.cpp island.cpp orientation.cpp presets.cpp encode.cpp
  DEPS v_base v_http PkgConfig::TURBOJPEG nlohmann_json::nlohmann_json
  TESTS jpeg_test.cpp scale_test.cpp encode_test.cpp island_test.cpp orientation_test.cpp presets_test.cpp)
# The scaler's bytes are defined by its formula in 64-bit reals; a fused multiply-add would
# round differently on machines that have one.
target_compile_options(v_encode PRIVATE -ffp-contract=off)
target_compile_options(scale_test PRIVATE -ffp-contract=off)

# The same comparison against the one-channel-at-a-time form the scaler uses where SSE2 is
# missing, so that form is proven on this machine too.
add_unit_test(scale_portable_test SOURCES scale_test.cpp scale.cpp)
target_include_directories(scale_portable_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(scale_portable_test PRIVATE VISTREL_SCALE_PORTABLE)
target_compile_options(scale_portable_test PRIVATE -ffp-contract=off)
