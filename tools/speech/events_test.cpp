#include "speech/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

namespace murmelo {
namespace {

TEST(EventLine, WritesCompactJsonWithEscapedSlashesAndUtf8AsItIs) {
  struct Case {
    Event event;
    const char* want;
  } cases[] = {
      {{{"type", "done"}}, R"({"type":"done"})"},
      {{{"type", "word"}, {"start", 3}, {"length", 5}}, R"({"type":"word","start":3,"length":5})"},
      {{{"type", "status"}, {"listen", true}, {"x", false}},
       R"({"type":"status","listen":true,"x":false})"},
      {{{"type", "done"}, {"frames", std::int64_t{-9000000000}}},
       R"({"type":"done","frames":-9000000000})"},
      {{{"message", "Couldn't read /tmp/a b/c.wav: x"}},
       R"({"message":"Couldn't read \/tmp\/a b\/c.wav: x"})"},
      {{{"text", "Getting speech recognition ready…"}},
       "{\"text\":\"Getting speech recognition ready\xE2\x80\xA6\"}"},
      {{{"text", "Café 😀 \"q\" \\ \n\t\x01"}}, R"({"text":"Café 😀 \"q\" \\ \n\t\u0001"})"},
      // The last control character is escaped, the first printable one is not.
      {{{"text", "\x1f \x7f"}}, "{\"text\":\"\\u001f \x7f\"}"},
      // Line and paragraph separators and bidirectional controls are escaped; U+2027 is not.
      {{{"text", "a\u2028b\u2029\u202E\u2069\u2027"}},
       "{\"text\":\"a\\u2028b\\u2029\\u202e\\u2069\u2027\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventLine(c.event), std::string(c.want) + "\n");
}

TEST(EventLine, RepairsTextThatIsNotUtf8ByteByByte) {
  struct Case {
    const char *bad, *want;
  } cases[] = {
      {"\xC3", "\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"a\xFF", "a\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"/x\xFF/y.wav", "\\/x\uFFFD\\/y.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventLine({{"type", "error"}, {"message", c.bad}}),
              std::string(R"({"type":"error","message":")") + c.want + "\"}\n")
        << c.bad;
  }
}

// Lines from many threads at once come out whole, one per event, none lost.
TEST(EventWriter, NeverInterleavesLinesFromConcurrentWriters) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A small buffer, so that a line written in pieces would mix with others.
  std::setvbuf(f, nullptr, _IOFBF, 64);
  EventWriter writer(f);
  constexpr int threads = 8, each = 500;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::string text(100 + t * 10, static_cast<char>('a' + t));
      for (int i = 0; i < each; ++i)
        writer.emit({{"type", "partial"}, {"text", text + "/" + std::to_string(i)}});
    });
  }
  for (auto& th : pool) th.join();
  std::rewind(f);
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
  std::fclose(f);
  std::istringstream lines(all);
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind(R"({"type":"partial","text":")", 0), 0u) << line;
    ASSERT_EQ(line.back(), '}') << line;
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), std::size_t{threads * each});
}

// The lines a crash handler writes itself come last: an emit from another thread after the hold
// never reaches the stream.
TEST(EventWriter, HeldForGoodLetsNoLaterLineThrough) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Left alive, and reachable, for good: its lock is never released.
  static EventWriter* writer = new EventWriter(f);
  writer->emit({{"type", "ready"}});
  writer->holdForGood();
  std::thread late([] { writer->emit({{"type", "partial"}, {"text", "late"}}); });
  late.detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::rewind(f);
  char buf[256];
  std::string all(buf, std::fread(buf, 1, sizeof buf, f));
  EXPECT_EQ(all, "{\"type\":\"ready\"}\n");
}

}  // namespace
}  // namespace murmelo
