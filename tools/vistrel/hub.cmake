vistrel_unit(hub
  SOURCES hub.cpp frame_routes.cpp
  DEPS v_http proc
  TESTS hub_test.cpp frame_routes_test.cpp)
