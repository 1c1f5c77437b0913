#include "vistrel/http/access_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

namespace {

constexpr const char* kSecret = "Zq3-x_9.k~";

HttpRequest request(std::string query,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest req;
  req.method = "GET";
  req.path = "/frame";
  req.query = std::move(query);
  req.target = req.path + (req.query.empty() ? "" : "?" + req.query);
  req.headers = std::move(headers);
  return req;
}

TEST(AccessToken, ARequestShowsTheWholeSecretInItsUrlACookieOrABearerHeader) {
  const AccessToken token(kSecret);
  struct Case {
    const char* what;
    HttpRequest req;
    TokenCarrier carrier;
  } cases[] = {
      {"nothing", request(""), TokenCarrier::None},
      {"query", request("token=Zq3-x_9.k~"), TokenCarrier::Query},
      {"query among others", request("preset=saver&token=Zq3-x_9.k~"), TokenCarrier::Query},
      {"query, escaped", request("token=Zq3%2Dx_9.k%7E"), TokenCarrier::Query},
      {"query, wrong", request("token=Zq3-x_9.k"), TokenCarrier::None},
      {"query, first of two counts", request("token=nope&token=Zq3-x_9.k~"), TokenCarrier::None},
      {"query, other key", request("tok=Zq3-x_9.k~"), TokenCarrier::None},
      {"cookie", request("", {{"Cookie", "vistrel_token_8100=Zq3-x_9.k~"}}), TokenCarrier::Cookie},
      {"cookie among others and another server's",
       request("",
               {{"cookie", "a=1; vistrel_token_8101=other;vistrel_token_8100=Zq3-x_9.k~ ; b=2"}}),
       TokenCarrier::Cookie},
      {"cookie, quoted", request("", {{"Cookie", "vistrel_token=\"Zq3-x_9.k~\""}}),
       TokenCarrier::Cookie},
      {"cookie in a second header",
       request("", {{"Cookie", "a=1"}, {"Cookie", "vistrel_token_80=Zq3-x_9.k~"}}),
       TokenCarrier::Cookie},
      {"cookie, wrong", request("", {{"Cookie", "vistrel_token_8100=Zq3-x_9.k~~"}}),
       TokenCarrier::None},
      {"cookie, another name", request("", {{"Cookie", "session=Zq3-x_9.k~"}}), TokenCarrier::None},
      {"bearer", request("", {{"Authorization", "Bearer Zq3-x_9.k~"}}), TokenCarrier::Bearer},
      {"bearer, any case and spaces", request("", {{"authorization", "  bearer   Zq3-x_9.k~ "}}),
       TokenCarrier::Bearer},
      {"bearer, wrong", request("", {{"Authorization", "Bearer Zq3"}}), TokenCarrier::None},
      {"basic", request("", {{"Authorization", "Basic Zq3-x_9.k~"}}), TokenCarrier::None},
      {"bare secret", request("", {{"Authorization", "Zq3-x_9.k~"}}), TokenCarrier::None},
      {"another header", request("", {{"X-Token", "Zq3-x_9.k~"}}), TokenCarrier::None},
      {"wrong query, right cookie",
       request("token=nope", {{"Cookie", "vistrel_token_8100=Zq3-x_9.k~"}}), TokenCarrier::Cookie},
  };
  for (const auto& c : cases) EXPECT_EQ(token.carrier(c.req), c.carrier) << c.what;
}

TEST(AccessToken, TheCookieIsHttpOnlyStrictForEveryPathAndNamedForThePort) {
  const AccessToken token(kSecret);
  struct Case {
    const char* host;  // null: no Host header
    const char* cookie;
  } cases[] = {
      {"192.168.1.20:8100", "vistrel_token_8100=Zq3-x_9.k~; HttpOnly; SameSite=Strict; Path=/"},
      {"[::1]:9000", "vistrel_token_9000=Zq3-x_9.k~; HttpOnly; SameSite=Strict; Path=/"},
      {"phone.example", "vistrel_token_80=Zq3-x_9.k~; HttpOnly; SameSite=Strict; Path=/"},
      // The port is the client's text: anything but digits would become part of the header.
      {"h:1; Domain=evil.example", "vistrel_token=Zq3-x_9.k~; HttpOnly; SameSite=Strict; Path=/"},
      {nullptr, "vistrel_token=Zq3-x_9.k~; HttpOnly; SameSite=Strict; Path=/"},
  };
  for (const auto& c : cases) {
    HttpRequest req = c.host ? request("", {{"Host", c.host}}) : request("");
    EXPECT_EQ(token.setCookie(req), c.cookie) << (c.host ? c.host : "no Host");
  }
  // What the server sets, a later request of that browser shows.
  const std::string set = token.setCookie(request("", {{"Host", "h:8100"}}));
  EXPECT_EQ(token.carrier(request("", {{"Cookie", "x=1; " + set.substr(0, set.find(';'))}})),
            TokenCarrier::Cookie);
}

TEST(AccessToken, RefusalIs401WithAPlainPageThatPointsAtTheLink) {
  const Reply r = AccessToken::refused();
  EXPECT_EQ(r.status, 401);
  ASSERT_TRUE(r.body);
  EXPECT_NE(r.body->find("printed when it started"), std::string::npos) << *r.body;
  EXPECT_EQ(r.body->find(kSecret), std::string::npos);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Content-Type", "text/plain; charset=utf-8"},
      {"WWW-Authenticate", "Bearer realm=\"vistrel\""},
      {"Cache-Control", "no-store"},
  };
  for (const auto& h : want)
    EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), h), r.headers.end()) << h.first;
}

}  // namespace

}  // namespace vistrel
