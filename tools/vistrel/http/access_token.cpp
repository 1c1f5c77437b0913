#include "vistrel/http/access_token.h"

#include "base/text.h"
#include "vistrel/http/http_guard.h"

namespace vistrel {

namespace {

constexpr std::string_view kCookiePrefix = "vistrel_token";

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The cookie's name for the port the request's Host names. The port is the client's text: only
// digits go into the header, so that nothing of it can add attributes of its own.
std::string cookieName(const HttpRequest& req) {
  const std::string host = req.header("Host");
  const std::string port = host.empty() ? "" : splitHostPort(host, "80").port;
  return digits(port) ? std::string(kCookiePrefix) + "_" + port : std::string(kCookiePrefix);
}

// Whether one of the request's cookies of this server's kind holds the secret. Every one is
// tried: a browser sends the cookies of every server on this host, whatever their ports.
bool cookieHolds(const HttpRequest& req, std::string_view secret) {
  for (const auto& [name, value] : req.headers) {
    if (!equalsIgnoreCase(name, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const std::string pair = base::trimSpace(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq == std::string::npos ||
          !std::string_view(pair).substr(0, eq).starts_with(kCookiePrefix))
        continue;
      std::string_view v = std::string_view(pair).substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (sameSecret(v, secret)) return true;
    }
  }
  return false;
}

bool bearerHolds(const HttpRequest& req, std::string_view secret) {
  const std::string auth = base::trimSpace(req.header("Authorization"));
  constexpr std::string_view scheme = "bearer ";
  if (auth.size() <= scheme.size() ||
      !equalsIgnoreCase(std::string_view(auth).substr(0, scheme.size()), scheme))
    return false;
  return sameSecret(base::trimSpace(std::string_view(auth).substr(scheme.size())), secret);
}

}  // namespace

TokenCarrier AccessToken::carrier(const HttpRequest& req) const {
  if (!req.query.empty()) {
    const auto query = parseQuery(req.query);
    if (auto it = query.find("token"); it != query.end() && sameSecret(it->second, secret_))
      return TokenCarrier::Query;
  }
  if (cookieHolds(req, secret_)) return TokenCarrier::Cookie;
  if (bearerHolds(req, secret_)) return TokenCarrier::Bearer;
  return TokenCarrier::None;
}

std::string AccessToken::setCookie(const HttpRequest& req) const {
  return cookieName(req) + "=" + secret_ + "; HttpOnly; SameSite=Strict; Path=/";
}

Reply AccessToken::refused() {
  Reply r = textError(401,
                      "401 Unauthorized: this vistrel needs its access token. Open the link that "
                      "vistrel printed when it started (it ends in ?token=...).");
  r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"vistrel\"");
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace vistrel
