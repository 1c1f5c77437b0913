// Sending a reply whose body is a body file (body_file.h) without copying it through user
// space. Only where makeBodyFile can make such files (Linux); elsewhere no reply has one. Runs on
// the connection's I/O thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <string>

#include "vistrel/http/body_file.h"
#include "vistrel/http/http_async.h"

namespace vistrel {

// Sends `head`, then the whole file, then `tail`, under the connection's write deadline (each
// byte the client takes restarts it). Returns the error that ended the sending, if any.
boost::asio::awaitable<boost::system::error_code> sendHeadAndFile(HttpConnection& conn,
                                                                  std::string head,
                                                                  const BodyFile& file,
                                                                  std::string tail = {});

}  // namespace vistrel
