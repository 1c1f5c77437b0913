#include "speech/speak/speech_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/io.h"

namespace murmelo {
namespace {

struct ReadBack {
  SF_INFO info{};
  std::vector<short> samples;
};

// A folder of this run's own under the test's temporary folder, so that the fixed file names
// below never meet another run's files (or a folder of the same name) in a shared /tmp.
// The tests remove their files; the folder goes when the run ends.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "speech-file-XXXXXX";
    path = mkdtemp(tmpl.data()) ? tmpl + "/" : ::testing::TempDir();
  }
  ~TempDir() { ::rmdir(path.c_str()); }
};

const std::string& tempDir() {
  static const TempDir dir;
  return dir.path;
}

ReadBack readBack(const std::string& path) {
  ReadBack r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (!f) return r;
  r.samples.resize(static_cast<std::size_t>(r.info.frames));
  sf_readf_short(f, r.samples.data(), r.info.frames);
  sf_close(f);
  return r;
}

TEST(SpeechFile, WritesTheSamplesInTheContainerNamedByTheExtension) {
  std::vector<std::int16_t> tone(2205);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>((i % 50) * 600 - 15000);
  struct Case {
    const char* name;
    int container;
  } cases[] = {{"a.wav", SF_FORMAT_WAV}, {"b.AIFF", SF_FORMAT_AIFF}, {"c.aif", SF_FORMAT_AIFF},
               {"d.caf", SF_FORMAT_CAF}, {"e.flac", SF_FORMAT_FLAC}, {"f.mp3", SF_FORMAT_WAV},
               {"g", SF_FORMAT_WAV}};
  for (const auto& c : cases) {
    const std::string path = tempDir() + c.name;
    auto f = SpeechFile::create(path, 22050);
    ASSERT_TRUE(f) << f.error().message;
    ASSERT_TRUE((*f)->write(tone.data(), 1000));
    ASSERT_TRUE((*f)->write(tone.data() + 1000, 1205));
    ASSERT_TRUE((*f)->close());
    ReadBack r = readBack(path);
    EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, c.container) << c.name;
    EXPECT_EQ(r.info.samplerate, 22050);
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.samples, std::vector<short>(tone.begin(), tone.end())) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(containerFor("/x.y/speech"), SF_FORMAT_WAV);
  EXPECT_EQ(containerFor("/x/speech.ogg"), SF_FORMAT_OGG);
}

// Past the limit the 32-bit sizes of WAV and AIFF would wrap: a write that brings the samples to
// the limit exactly is taken, one that would pass it by a sample is refused, and the file this
// program made is removed, while one that was there before stays.
TEST(SpeechFile, AWriteThatWouldPassTheSizeLimitIsRefusedAndRemovesAFileItMade) {
  std::vector<std::int16_t> samples(1001);
  struct Case {
    const char* name;
    bool existed;
    bool limited;
  } cases[] = {{"big.wav", false, true},
               {"big.aiff", false, true},
               {"big.caf", false, false},
               {"there.wav", true, true}};
  const std::string tooLong = ": the speech is longer than this kind of file can hold (4 GiB)";
  for (const auto& c : cases)
    for (const int more : {1000, 1001}) {  // after 2000 bytes: 4000, the limit, or 4002
      const std::string path = tempDir() + c.name;
      const std::string what = std::string(c.name) + " and " + std::to_string(more) + " more";
      std::remove(path.c_str());
      if (c.existed) {
        std::FILE* there = std::fopen(path.c_str(), "w");
        ASSERT_NE(there, nullptr);
        std::fclose(there);
      }
      auto f = SpeechFile::create(path, 22050, 4000);
      ASSERT_TRUE(f) << f.error().message;
      ASSERT_TRUE((*f)->write(samples.data(), 1000));
      auto w = (*f)->write(samples.data(), more);
      const bool refused = c.limited && more > 1000;
      EXPECT_EQ(!w, refused) << what;
      if (refused) {
        EXPECT_EQ(w.error().message, "write " + path + tooLong);
        EXPECT_EQ(base::exists(path), c.existed) << what;
      }
      f->reset();
      std::remove(path.c_str());
    }
}

TEST(SpeechFile, CreateInAMissingFolderNamesThePathAndReasonAndLeavesNothing) {
  const std::string path = tempDir() + "missing/x.wav";
  auto f = SpeechFile::create(path, 22050);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message, "create " + path + ": No such file or directory");
  EXPECT_FALSE(base::exists(path));
}

}  // namespace
}  // namespace murmelo
