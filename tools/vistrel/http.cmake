vistrel_unit(http
  SOURCES http.cpp http_server.cpp
  DEPS v_base Boost::headers Threads::Threads
  TESTS http_test.cpp)
# Asio and Beast dominate the HTTP layer's build time; the layer and its tests share one
# precompiled copy of them.
target_precompile_headers(v_http PRIVATE
  <boost/asio/as_tuple.hpp> <boost/asio/co_spawn.hpp> <boost/asio/experimental/awaitable_operators.hpp>
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp>
  <boost/asio/write.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp>)
target_precompile_headers(http_test REUSE_FROM v_http)
