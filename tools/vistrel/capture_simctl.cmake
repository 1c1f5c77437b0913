vistrel_unit(capture_simctl
  SOURCES capture_simctl.cpp
  DEPS v_base v_hub v_encode proc)
