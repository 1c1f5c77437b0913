vistrel_unit(encode
  SOURCES jpeg.cpp scale.cpp island.cpp orientation.cpp presets.cpp encode.cpp
  DEPS v_base v_http PkgConfig::TURBOJPEG nlohmann_json::nlohmann_json
  TESTS jpeg_test.cpp scale_test.cpp encode_test.cpp island_test.cpp orientation_test.cpp presets_test.cpp)
# The scaler's bytes are defined by its formula in 64-bit reals; a fused multiply-add would
# round differently on machines that have one.
target_compile_options(v_encode PRIVATE -ffp-contract=off)
target_compile_options(scale_test PRIVATE -ffp-contract=off)

# The same comparison against each narrower form the scaler chooses on other machines, so that
# every form is proven on this one: AVX2 where AVX-512 is missing, SSE2 where AVX2 is, and one
# channel at a time where SSE2 is.
foreach(form avx2:VISTREL_SCALE_NO_AVX512 sse2:VISTREL_SCALE_NO_AVX2 portable:VISTREL_SCALE_PORTABLE)
  string(REPLACE ":" ";" form ${form})
  list(GET form 0 name)
  list(GET form 1 define)
  add_unit_test(scale_${name}_test SOURCES scale_test.cpp scale.cpp)
  target_include_directories(scale_${name}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(scale_${name}_test PRIVATE ${define})
  target_compile_options(scale_${name}_test PRIVATE -ffp-contract=off)
endforeach()
