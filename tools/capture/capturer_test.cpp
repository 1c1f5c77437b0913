#include "capture/capturer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/frame_record.h"
#include "recording_env.h"

namespace lenstrap {
namespace {

using namespace std::chrono_literals;

// Encodes every sample as the given bytes, counting its calls.
struct ScriptedEncoder : JpegEncoder {
  std::string bytes = "JPEG";
  int calls = 0;
  base::Result<std::string> encode(const Sample&, double) override {
    ++calls;
    return bytes;
  }
};

const std::uint8_t kPixel[4] = {0, 0, 0, 255};

Sample completeSample() {
  Sample s;
  s.status = kFrameComplete;
  s.pixels = kPixel;
  s.width = s.height = 1;
  s.stride = 4;
  return s;
}

TEST(Capturer, WritesCompleteSamplesAsRecordsBackToBack) {
  testing::RecordingEnv rec;
  ScriptedEncoder enc;
  Capturer c(0.85, enc, rec.env);
  c.streamSample(completeSample());
  enc.bytes = std::string(300, 'x');
  Sample noStatus = completeSample();
  noStatus.status.reset();  // no attachment, or a status that is not an integer: still a frame
  c.streamSample(noStatus);
  // The macOS form: the platform's own image and no pixel buffer.
  enc.bytes = "IMG";
  Sample imageOnly = completeSample();
  imageOnly.pixels = nullptr;
  imageOnly.image = &imageOnly;
  c.streamSample(imageOnly);
  EXPECT_EQ(rec.output(), std::string("\0\0\0\4JPEG", 8) + std::string("\0\0\x01\x2c", 4) +
                              std::string(300, 'x') + std::string("\0\0\0\3IMG", 7));
  EXPECT_EQ(c.frames(), 3);
  EXPECT_EQ(c.lastBytes(), 3);
  EXPECT_TRUE(rec.logged().empty());
}

TEST(Capturer, DropsWhatIsNotACompleteFrameSilently) {
  struct Case {
    const char* what;
    Sample sample;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change) {
    Sample s = completeSample();
    change(s);
    cases.push_back({what, s});
  };
  add("not a screen sample", [](Sample& s) { s.screen = false; });
  add("invalid buffer", [](Sample& s) { s.valid = false; });
  add("idle", [](Sample& s) { s.status = kFrameIdle; });
  add("blank", [](Sample& s) { s.status = 2; });
  add("negative status", [](Sample& s) { s.status = -1; });
  add("no image", [](Sample& s) { s.pixels = nullptr; });
  for (const auto& c : cases) {
    testing::RecordingEnv rec;
    ScriptedEncoder enc;
    Capturer cap(0.7, enc, rec.env);
    cap.streamSample(c.sample);
    EXPECT_EQ(enc.calls, 0) << c.what;  // dropped before any encoding
    EXPECT_EQ(rec.output(), "") << c.what;
    EXPECT_EQ(cap.frames(), 0) << c.what;
    EXPECT_TRUE(rec.logged().empty()) << c.what;
  }
}

TEST(Capturer, DropsAnEncodingNoRecordCarries) {
  // Empty, or longer than the reader of the records accepts; the longest it accepts is written.
  struct Case {
    std::size_t size;
    bool written;
  } cases[] = {{0, false}, {base::kMaxFrameBytes + 1, false}, {base::kMaxFrameBytes, true}};
  for (const auto& c : cases) {
    testing::RecordingEnv rec;
    ScriptedEncoder enc;
    enc.bytes.assign(c.size, 'j');
    Capturer cap(0.7, enc, rec.env);
    cap.streamSample(completeSample());
    EXPECT_EQ(rec.output().size(), c.written ? c.size + 4 : 0) << c.size;
    EXPECT_EQ(cap.frames(), c.written ? 1 : 0) << c.size;
    EXPECT_TRUE(rec.exited().empty()) << c.size;
  }
}

TEST(Capturer, StatisticsLineEveryTwoSecondsOfWrittenFrames) {
  testing::RecordingEnv rec;
  ScriptedEncoder enc;
  enc.bytes = std::string(2047, 'j');
  Capturer c(0.7, enc, rec.env);
  for (int i = 1; i <= 29; ++i) {
    rec.clock += i == 29 ? 1999ms - 28 * 50ms : 50ms;  // the 29th just before the 2-second mark
    c.streamSample(completeSample());
  }
  EXPECT_TRUE(rec.logged().empty());
  rec.clock += 501ms;  // the 30th, 2.5 s after the Capturer was made
  c.streamSample(completeSample());
  EXPECT_EQ(rec.logged(), std::vector<std::string>{"sck: 12 fps, ~1KB/frame"});
  EXPECT_EQ(c.frames(), 0);

  // The next window counts from that line; dropped samples add nothing and write no line.
  rec.clock += 3s;
  Sample idle = completeSample();
  idle.status = kFrameIdle;
  c.streamSample(idle);
  EXPECT_EQ(rec.logged().size(), 1u);
  enc.bytes = std::string(1024 * 70, 'k');
  c.streamSample(completeSample());
  EXPECT_EQ(rec.logged().back(), "sck: 0 fps, ~70KB/frame");  // one frame over 3 s
}

TEST(Capturer, StreamStopLogsTheReasonAndExits1) {
  testing::RecordingEnv rec;
  ScriptedEncoder enc;
  Capturer c(0.7, enc, rec.env);
  c.streamStopped("window destroyed");
  EXPECT_EQ(rec.logged(), std::vector<std::string>{"sck: stream stopped: window destroyed"});
  EXPECT_EQ(rec.exited(), std::vector<int>{1});
}

TEST(Capturer, FailedWriteEndsTheProcess) {
  testing::RecordingEnv rec;
  ScriptedEncoder enc;
  Capturer c(0.7, enc, rec.env);
  rec.env.out = -1;
  c.streamSample(completeSample());
  ASSERT_EQ(rec.exited(), std::vector<int>{1});
  EXPECT_EQ(rec.logged().at(0).rfind("sck: write standard output: ", 0), 0u) << rec.logged()[0];
  EXPECT_EQ(c.frames(), 0);
}

}  // namespace
}  // namespace lenstrap
