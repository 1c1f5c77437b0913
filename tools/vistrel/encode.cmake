vistrel_unit(encode
  SOURCES jpeg.cpp scale.cpp island.cpp orientation.cpp presets.cpp encode.cpp
  DEPS v_base v_http PkgConfig::TURBOJPEG nlohmann_json::nlohmann_json
  TESTS jpeg_test.cpp encode_test.cpp island_test.cpp orientation_test.cpp presets_test.cpp)
# The scaler's bytes are defined by its formula in 64-bit reals; a fused multiply-add would
# round differently on machines that have one.
target_compile_options(v_encode PRIVATE -ffp-contract=off)
target_compile_options(encode_test PRIVATE -ffp-contract=off)
