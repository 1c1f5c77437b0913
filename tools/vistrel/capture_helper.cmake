vistrel_unit(capture_helper
  SOURCES capture_helper.cpp
  DEPS v_base v_hub v_encode proc
  TESTS capture_helper_test.cpp)
