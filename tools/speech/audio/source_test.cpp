#include "speech/audio/source.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace murmelo {
namespace {

namespace fs = std::filesystem;

class SourceFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/murmelo-source-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of `frames` frames whose samples count up (sample i is i / 2^20), 32-bit floats.
  std::string writeAudio(const std::string& name, int rate, int channels, int frames,
                         int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    std::string path = dir_ + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> s(std::size_t(frames) * channels);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(i) / (1 << 20);
    if (frames) sf_writef_float(f, s.data(), frames);
    sf_close(f);
    return path;
  }

  std::string writeBytes(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  struct Delivered {
    std::vector<uint32_t> chunks;
    std::vector<float> samples;
    PcmFormat format;
  };

  static base::Result<> read(const std::string& path, Delivered& d) {
    return Source::readFile(path, [&](const PcmRef& b) {
      d.chunks.push_back(b->frameLength());
      d.format = b->format();
      auto s = b->floats().first(std::size_t(b->frameLength()) * b->format().channels);
      d.samples.insert(d.samples.end(), s.begin(), s.end());
    });
  }

  std::string dir_;
};

TEST_F(SourceFiles, DeliversTenthsOfASecondInFileOrder) {
  struct Case {
    int rate, channels, frames, format;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {16000,
       1,
       16800,
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       {1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 800}},
      {44100, 2, 11025, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {4410, 4410, 2205}},
      {22050, 6, 2205, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {2205}},
      {11025, 1, 1103, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {1102, 1}},  // 1102.5 → 1102
      {16000, 1, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
    Delivered d;
    auto r = read(writeAudio("a.audio", c.rate, c.channels, c.frames, c.format), d);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(d.chunks, c.chunks);
    if (c.frames == 0) continue;
    EXPECT_EQ(d.format, (PcmFormat{double(c.rate), uint32_t(c.channels), SampleLayout::float32}));
    ASSERT_EQ(d.samples.size(), std::size_t(c.frames) * c.channels);
    // Every sample arrives once, in order (16-bit files keep the ramp's steps at this scale).
    for (std::size_t i = 1; i < d.samples.size(); ++i) ASSERT_GE(d.samples[i], d.samples[i - 1]);
  }
}

TEST_F(SourceFiles, ARateBelowTenHertzDeliversNothing) {
  Delivered d;
  EXPECT_TRUE(read(writeAudio("slow.wav", 8, 1, 100), d));
  EXPECT_TRUE(d.chunks.empty());
}

TEST_F(SourceFiles, BadFilesAreErrorsWithTheLibrarysText) {
  std::string whole = writeAudio("whole.wav", 16000, 1, 16000);
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {dir_ + "/missing.wav", false},
      {writeBytes("empty.wav", ""), false},
      {writeBytes("text.wav", "this is not audio at all, just some words\n"), false},
      {writeBytes("header.wav", bytes.substr(0, 44)), true},
      {writeBytes("half.wav", bytes.substr(0, bytes.size() / 2)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Delivered d;
    auto r = read(c.path, d);
    if (!c.opens) {
      ASSERT_FALSE(r);
      EXPECT_FALSE(r.error().message.empty());
      EXPECT_TRUE(d.chunks.empty());
      continue;
    }
    // A truncated file delivers what it holds and no more.
    EXPECT_LE(d.samples.size(), 8000u);
    for (uint32_t n : d.chunks) EXPECT_GT(n, 0u);
  }
}

TEST(Source, TapSizesStayWithinTheTapsSupportedRange) {
  EXPECT_EQ(tapFrames(4096, 48000), 4800u);  // 85 ms: raised to 100 ms
  EXPECT_EQ(tapFrames(4096, 44100), 4410u);
  EXPECT_EQ(tapFrames(4096, 16000), 4096u);  // 256 ms: as asked
  EXPECT_EQ(tapFrames(4096, 8000), 3200u);   // 512 ms: lowered to 400 ms
  EXPECT_EQ(tapFrames(4096, 22050.5), 4096u);
  EXPECT_EQ(tapFrames(100, 11025), 1103u);  // rounded up, never below 100 ms
  EXPECT_EQ(tapFrames(4096, 0), 4096u);     // no rate: nothing to measure by
}

TEST(Source, StopIsHarmlessBeforeAnyStartAndTwice) {
  Source s;
  s.stop();
  s.stop();
}

}  // namespace
}  // namespace murmelo
