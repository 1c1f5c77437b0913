// The HTTP request and reply as the routes see them: plain values, free of the HTTP library, so
// a route is a function from request to reply that can be tested without a socket. The server
// (http_server.h) builds an HttpRequest from the wire and serializes the Reply.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistrel/http/body_file.h"

namespace vistrel {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?"
  std::string query;   // the raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  int version = 11;  // 11 for HTTP/1.1, 10 for HTTP/1.0

  // The first header of that name (letter case ignored), empty when absent.
  std::string header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::shared_ptr<const std::string> body;                   // null: no body
  // The same bytes as `body` in a sealed file, when the route has one; the server then sends
  // the file without copying it (`body` still gives the length and serves where it cannot).
  std::shared_ptr<const BodyFile> file;
  // The GET answer is an endless stream: a HEAD reply then gives no Content-Length (and says
  // chunked on HTTP/1.1, as the stream itself is) instead of the length of an empty body.
  bool endless = false;
};

// ASCII letter case ignored, as header names and tokens are compared.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The plain-text error reply: the status, Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff", and the message followed by a newline.
Reply textError(int status, std::string_view message);

// Decodes a query string ("a=1&b=x%20y"): "+" and %XX decoded; for a repeated key the first
// value counts; a key without "=" has the empty value.
std::map<std::string, std::string> parseQuery(std::string_view query);

}  // namespace vistrel
