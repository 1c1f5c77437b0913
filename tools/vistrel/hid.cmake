vistrel_unit(hid
  SOURCES hid.cpp
  DEPS v_base v_hub v_idb proc
  TESTS hid_test.cpp
  RESOURCES hid_drag.py=hid_drag_py)
