vistrel_unit(input
  SOURCES input.cpp
  DEPS v_base v_http v_hub v_idb v_rotate v_hid v_encode nlohmann_json::nlohmann_json
  TESTS input_test.cpp)
