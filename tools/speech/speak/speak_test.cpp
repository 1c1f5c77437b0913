#include "speech/speak/speak.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {
namespace {

TEST(Rate, ClampsToThePlatformRangeAndMapsOntoWordsPerMinute) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float given, clamped;
    int wpm;
  } cases[] = {
      {0.5f, 0.5f, 175}, {5.0f, 1.0f, 450}, {-1.0f, 0.0f, 80},   {nan, 1.0f, 450},
      {inf, 1.0f, 450},  {-inf, 0.0f, 80},  {0.25f, 0.25f, 128}, {0.75f, 0.75f, 313},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampRate(c.given), c.clamped) << c.given;
    EXPECT_EQ(wordsPerMinute(clampRate(c.given)), c.wpm) << c.given;
  }
}

TEST(Voice, PrefersTheLanguageThenItsBareLanguageThenUsEnglishThenNone) {
  const std::vector<VoiceInfo> voices = {
      {"English (Great Britain)", {"en-gb", "en"}},
      {"English (America)", {"en-us"}},
      {"German", {"de"}},
      {"French (France)", {"fr-fr"}},
  };
  // Underscores become hyphens, and everything from the first dot or at sign is dropped.
  EXPECT_EQ(voiceLanguage("en_US"), "en-US");
  EXPECT_EQ(voiceLanguage("zh_Hant_TW"), "zh-Hant-TW");
  EXPECT_EQ(voiceLanguage("en_US.UTF-8"), "en-US");
  EXPECT_EQ(voiceLanguage("de_DE@euro"), "de-DE");
  EXPECT_EQ(voiceLanguage("sr_RS.UTF-8@latin"), "sr-RS");
  struct Case {
    const char* language;
    std::optional<std::string> want;
  } cases[] = {
      {"en-US", "English (America)"},
      {"EN-gb", "English (Great Britain)"},
      {"de-DE", "German"},
      {"fr-FR", "French (France)"},
      {"fr-CA", "English (America)"},  // no French voice for plain "fr"
      {"xx-XX", "English (America)"},
      {"", "English (America)"},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseVoice(c.language, voices), c.want) << c.language;
  // Without a US English voice in the list there is no last resort left, and an unrelated German
  // voice is not picked instead.
  EXPECT_EQ(chooseVoice("xx-XX", {{"German", {"de"}}}), std::nullopt);
}

// The synthesizer's marks (1-based code points, as espeak-ng gave them for these texts) become
// whole words, as UTF-16 ranges of the text, each once.
TEST(SpokenWords, EachMarkIsTheWholeWordItFallsInOnce) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> marks;
    std::vector<std::optional<TextRange>> want;
  } cases[] = {
      {"Hi there", {1, 4}, {TextRange{0, 2}, TextRange{3, 5}}},
      // A control character parts words; the three marks inside the one word give it once.
      {"\x1b[31mred apple pie",
       {3, 4, 5, 10, 16},
       {TextRange{1, 7}, {}, {}, TextRange{9, 5}, TextRange{15, 3}}},
      {"one\ttwo\x07three", {1, 5, 9}, {TextRange{0, 3}, TextRange{4, 3}, TextRange{8, 5}}},
      // An emoji is a word of two UTF-16 units; the mark on the blank after it is none.
      {"x \U0001F600 y z",
       {1, 3, 4, 5, 7},
       {TextRange{0, 1}, TextRange{2, 2}, {}, TextRange{5, 1}, TextRange{7, 1}}},
      // Repaired bytes (U+FFFD) are letters of the word they stand in.
      {"a\uFFFDb cd ef", {1, 2, 5, 8}, {TextRange{0, 3}, {}, TextRange{4, 2}, TextRange{7, 2}}},
      // Combining marks belong to their letter's word; a mark at 0 is outside the text.
      {"cafe\u0301 ok", {1, 7}, {TextRange{0, 5}, TextRange{6, 2}}},
      {"e\u0301\u0301 x y", {1, 5, 7, 0}, {TextRange{0, 3}, TextRange{4, 1}, TextRange{6, 1}, {}}},
      // A bidirectional override is no letter of the word it stands before.
      {"\u202Eabc def", {2, 6}, {TextRange{1, 3}, TextRange{5, 3}}},
      // Punctuation stays with its word; a mark on the blank between words is none.
      {"hello, world! how",
       {1, 0, 8, 7, 15},
       {TextRange{0, 6}, {}, TextRange{7, 6}, {}, TextRange{14, 3}}},
      // A mark that goes back to a word before the last one given, or past the text, is none.
      {"one two", {5, 1, 9}, {TextRange{4, 3}, {}, {}}},
  };
  for (const auto& c : cases) {
    SpokenWords words(c.text);
    std::vector<std::optional<TextRange>> got;
    for (std::int64_t m : c.marks) got.push_back(words.at(m));
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(WordClock, ReleasesEachWordOnceWhenThePlayPositionReachesIt) {
  WordClock clock;
  clock.add(0, {0, 2});
  clock.add(1000, {3, 5});
  clock.add(1000, {9, 1});
  // A word is due when the position equals its frame, not only once it has passed.
  EXPECT_EQ(clock.due(0), (std::vector<TextRange>{{0, 2}}));
  EXPECT_TRUE(clock.due(999).empty());
  // The first word, already handed out, does not come back; the two words sharing frame 1000 come
  // out together in the order they were added.
  EXPECT_EQ(clock.due(5000), (std::vector<TextRange>{{3, 5}, {9, 1}}));
  EXPECT_TRUE(clock.empty());
}

// File mode's buffer logic against a file that writes one line per buffer, records what it was
// given and can be made to fail, in a folder of the test's own.
struct Block {
  std::int64_t n;
  std::int64_t frames() const { return n; }
};

struct Log {
  std::vector<std::string> calls;
};

struct RecFile {
  Log* log;
  std::string shown;
  std::ofstream out;
  bool failWrite;
  base::Result<> write(const Block& b) {
    if (failWrite) return base::fail("write " + shown + ": No space left on device");
    log->calls.push_back("write " + std::to_string(b.n));
    out << b.n << "\n";
    return {};
  }
  base::Result<> close() {
    log->calls.push_back("close");
    out.close();
    return {};
  }
};

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string tmpl = ::testing::TempDir() + "file-render-XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FileRender<Block, RecFile> render(Log& log, const std::string& path, bool failOpen = false,
                                  bool failWrite = false) {
  return FileRender<Block, RecFile>(
      path,
      [&log, failOpen, failWrite](const std::string& writePath, const std::string& shown,
                                  const Block& first) -> base::Result<std::unique_ptr<RecFile>> {
        if (failOpen) return base::fail("create " + shown + ": No such file or directory");
        log.calls.push_back("open " + std::string(writePath == shown ? "in place" : "beside") +
                            " " + std::to_string(first.n));
        return std::make_unique<RecFile>(RecFile{&log, shown, std::ofstream(writePath), failWrite});
      });
}

TEST(FileRender, CreatesOnTheFirstBufferCountsFramesAndReplacesThePathAtTheEnd) {
  Folder dir;
  const std::string path = (dir.path / "x.wav").string();
  {
    std::ofstream(path) << "the old file\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  Log log;
  auto r = render(log, path);
  FileStep first = r.onBuffer({100});
  EXPECT_TRUE(first.started);
  EXPECT_FALSE(first.exitStatus);
  EXPECT_EQ(contents(path), "the old file\n");  // until the speech is complete
  FileStep second = r.onBuffer({50});
  EXPECT_FALSE(second.started);
  FileStep end = r.onBuffer({0});
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.frames, 150);
  EXPECT_TRUE(end.error.empty());
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"open beside 100", "write 100", "write 50", "close"}));
  EXPECT_EQ(contents(path), "100\n50\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"x.wav"});
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}

TEST(FileRender, NothingRenderedEndsWithStatusOneAndNoFile) {
  Folder dir;
  Log log;
  auto r = render(log, (dir.path / "x.wav").string());
  FileStep end = r.onBuffer({0});
  EXPECT_EQ(end.exitStatus, 1);
  EXPECT_EQ(end.frames, 0);
  EXPECT_FALSE(end.started);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(dir.names().empty());
}

// A failure leaves the path as it was: the file there before, or nothing; and nothing beside it.
TEST(FileRender, CreateOrWriteErrorsBecomeTheWriteFailureAndLeaveThePathAsItWas) {
  for (bool existed : {false, true}) {
    Folder dir;
    const std::string path = (dir.path / "x.wav").string();
    if (existed) std::ofstream(path) << "the old file\n";
    Log log;
    auto noFolder = render(log, path, true).onBuffer({10});
    EXPECT_FALSE(noFolder.started);
    EXPECT_EQ(noFolder.error,
              "Couldn't write the speech: create " + path + ": No such file or directory");
    auto r = render(log, path, false, true);
    auto full = r.onBuffer({10});
    EXPECT_EQ(full.error, "Couldn't write the speech: write " + path + ": No space left on device");
    EXPECT_EQ(dir.names(),
              existed ? std::vector<std::string>{"x.wav"} : std::vector<std::string>{});
    if (existed) {
      EXPECT_EQ(contents(path), "the old file\n");
    }
  }
}

// A link is followed to the file it names; a device is written in place.
TEST(FileRender, ReplacesTheFileALinkNamesAndWritesADeviceInPlace) {
  Folder dir;
  const auto target = dir.path / "target.wav", link = dir.path / "link.wav";
  std::ofstream(target) << "old\n";
  std::filesystem::create_symlink(target, link);
  Log log;
  auto r = render(log, link.string());
  r.onBuffer({7});
  EXPECT_EQ(r.onBuffer({0}).exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target), "7\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.wav", "target.wav"}));

  FileReplacement device("/dev/null");
  EXPECT_FALSE(device.beside());
  EXPECT_EQ(device.writePath(), "/dev/null");
  EXPECT_TRUE(device.commit());
  device.abandon();
  EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}

}  // namespace
}  // namespace murmelo
