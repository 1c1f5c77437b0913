// The access token: when one is set, every request must show it, whatever its route and
// wherever it comes from (loopback too, as other users of the machine are other people). A
// request shows it as "?token=<secret>" in its URL, as the cookie that a reply to such a URL
// sets, or as "Authorization: Bearer <secret>" (scripts and players). Secrets are compared in
// constant time and are never part of a log line. Immutable once made; any thread.
#pragma once

#include <string>
#include <string_view>

#include "vistrel/access/secret.h"
#include "vistrel/http/http.h"

namespace vistrel {

// How a request showed the token.
enum class TokenCarrier { None, Query, Cookie, Bearer };

class AccessToken {
 public:
  // `secret` must be a validSecret().
  explicit AccessToken(std::string secret) : secret_(std::move(secret)) {}

  // How `req` shows the secret, None when it does not (absent or wrong).
  TokenCarrier carrier(const HttpRequest& req) const;

  // The Set-Cookie value that lets a page opened with the token in its URL make its later
  // requests without it: HttpOnly (the page's scripts never see it), SameSite=Strict (no other
  // site's page sends it), Path=/ (every route). Its name carries the port of the request's
  // Host, so that two servers on one machine, whose cookies browsers do not tell apart by port,
  // keep one each.
  std::string setCookie(const HttpRequest& req) const;

  // The reply to a request without the token: 401 with a short plain page.
  static Reply refused();

 private:
  std::string secret_;
};

}  // namespace vistrel
