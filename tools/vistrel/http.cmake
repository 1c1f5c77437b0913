vistrel_unit(http
  SOURCES http.cpp http_server.cpp
  DEPS v_base Boost::headers Threads::Threads
  TESTS http_test.cpp)
