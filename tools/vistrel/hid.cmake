vistrel_unit(hid
  SOURCES hid.cpp
  DEPS v_base v_hub)
