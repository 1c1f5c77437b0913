vistrel_unit(hub
  SOURCES hub.cpp frame_routes.cpp
  DEPS v_http proc
  TESTS hub_test.cpp frame_routes_test.cpp)
target_precompile_headers(v_hub REUSE_FROM v_http)
target_precompile_headers(frame_routes_test REUSE_FROM v_http)
