// Without sealed body files no reply carries one, so this is never reached.
#include <boost/asio/error.hpp>

#include "vistrel/http/http_sendfile.h"

namespace vistrel {

boost::asio::awaitable<boost::system::error_code> sendHeadAndFile(HttpConnection&, std::string,
                                                                  const BodyFile&, std::string) {
  co_return boost::asio::error::operation_not_supported;
}

}  // namespace vistrel
