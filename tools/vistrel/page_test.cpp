#include "vistrel/page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "vistrel/frames/presets.h"

namespace vistrel {

namespace {

std::string readFile(const char* path) {
  // Binary mode keeps line endings as they are, which the byte-for-byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // Continues after the inserted text, so a replacement that contained the search text could not
  // loop forever.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

HttpRequest get(const std::string& path) {
  HttpRequest req;
  req.method = "GET";
  req.target = path;
  req.path = path;
  return req;
}

// Returns the first header whose name matches exactly, including letter case, or an empty string
// when there is none.
std::string headerOf(const Reply& reply, const std::string& name) {
  for (const auto& [k, v] : reply.headers)
    if (k == name) return v;
  return {};
}

TEST(PollMs, IsTheFrameIntervalWithAFloorOf40) {
  const struct {
    int fps;
    int ms;
  } cases[] = {{3, 333}, {6, 166}, {30, 40}, {24, 41}, {1, 1000}, {0, 1000}, {-7, 1000}};
  for (const auto& c : cases) EXPECT_EQ(pollMs(c.fps), c.ms) << "fps " << c.fps;
  // 1000 / 25 is exactly 40, so from 25 fps upwards the floor decides the result.
  for (int fps = 25; fps <= 240; ++fps) EXPECT_EQ(pollMs(fps), 40) << "fps " << fps;
}

// The served page is the one the build put together, byte for byte, with the poll value of the
// current setting in place of every placeholder; it holds the tree's stylesheet and script whole.
TEST(ServePage, ServesTheEmbeddedFileWithThePollValue) {
  const std::string file = readFile(PAGE_HTML_PATH);
  ASSERT_NE(file.find("__POLL_MS__"), std::string::npos);
  const std::string css = readFile(PAGE_CSS_PATH), js = readFile(PAGE_JS_PATH);
  ASSERT_FALSE(css.empty());
  ASSERT_FALSE(js.empty());
  EXPECT_NE(file.find("<style>\n" + css + "</style>\n"), std::string::npos);
  EXPECT_NE(file.find("<script>\n" + js + "</script>\n"), std::string::npos);
  const struct {
    streamCfg cfg;
    const char* poll;
  } cases[] = {{{3, 400, 45}, "333"}, {{6, 600, 65}, "166"}, {{30, 0, 0}, "40"}};
  for (const auto& c : cases) {
    setCfg(c.cfg);
    const Reply reply = servePage(get("/"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(headerOf(reply, "Content-Type"), "text/html; charset=utf-8");
    ASSERT_TRUE(reply.body);
    EXPECT_EQ(*reply.body, replaceAll(file, "__POLL_MS__", c.poll)) << "fps " << c.cfg.fps;
  }
}

TEST(ServePage, AnyOtherPathIsNotFound) {
  for (const char* path : {"/index.html", "/frame/", "/config/x", "//", ""}) {
    const Reply reply = servePage(get(path));
    EXPECT_EQ(reply.status, 404) << path;
    ASSERT_TRUE(reply.body) << path;
    EXPECT_EQ(*reply.body, "404 page not found\n") << path;
  }
}

}  // namespace

}  // namespace vistrel
