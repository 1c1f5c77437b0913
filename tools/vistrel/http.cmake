vistrel_unit(http
  SOURCES http.cpp http_server.cpp body_file.cpp
  DEPS v_base Boost::headers Threads::Threads
  TESTS http_test.cpp body_file_test.cpp)
