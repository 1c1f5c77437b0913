#include "vistrel/video/h264_encoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "proc/proc.h"
#include "test_files.h"
#include "vistrel/video/mp4.h"

namespace vistrel {

namespace {

// A grey screen with a white box that moves by `step` pixels per picture.
std::shared_ptr<const YuvPicture> screen(int w, int h, int n) {
  auto p = std::make_shared<YuvPicture>();
  p->width = p->pictureWidth = w;
  p->height = p->pictureHeight = h;
  p->yStride = w;
  p->cStride = w / 2;
  p->y.assign(static_cast<size_t>(w) * h, 100);
  p->cb.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
  p->cr.assign(p->cb.size(), 128);
  for (int y = 100; y < 160; ++y)
    for (int x = 20 + 8 * n; x < 80 + 8 * n; ++x) p->y[static_cast<size_t>(y) * w + x] = 235;
  return p;
}

// Collects what an encoder hands back, and on which thread.
struct Sink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<base::Result<CodedPicture>> got;
  std::vector<std::thread::id> threads;

  H264Encoder::Output output() {
    return [this](base::Result<CodedPicture> r) {
      std::lock_guard lock(m);
      got.push_back(std::move(r));
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  }
  void waitFor(size_t n) {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; }));
  }
};

constexpr int kW = 400, kH = 868, kPictures = 10, kSecondKey = 6;

// kPictures pictures coded, the first and kSecondKey asked to be IDR pictures.
std::vector<CodedPicture> codeSome(Sink& sink) {
  auto enc = H264Encoder::open({kW, kH, 1'000'000, 60}, sink.output());
  EXPECT_TRUE(enc) << enc.error().message;
  if (!enc) return {};
  for (int i = 0; i < kPictures; ++i)
    (*enc)->encode(screen(kW, kH, i), i == 0 || i == kSecondKey, static_cast<uint64_t>(i), i * 17);
  sink.waitFor(kPictures);
  std::vector<CodedPicture> out;
  for (auto& r : sink.got) {
    EXPECT_TRUE(r) << r.error().message;
    if (r) out.push_back(*r);
  }
  return out;
}

TEST(H264Encoder, CodesEachPictureInOrderOnAThreadOfItsOwn) {
  Sink sink;
  const auto coded = codeSome(sink);
  ASSERT_EQ(coded.size(), size_t{kPictures});
  for (int i = 0; i < kPictures; ++i) {
    EXPECT_EQ(coded[i].id, static_cast<uint64_t>(i));
    EXPECT_FALSE(coded[i].unit.data.empty());
    EXPECT_EQ(coded[i].unit.key, i == 0 || i == kSecondKey) << "picture " << i;
    EXPECT_NE(sink.threads[i], std::this_thread::get_id());
  }
  EXPECT_EQ(codecString(coded[0].sets).substr(0, 7), "avc1.42") << "Baseline";
  EXPECT_EQ(coded.back().sets, coded[0].sets) << "one SPS and PPS for the stream";
}

TEST(H264Encoder, NoPictureComesBackAfterTheEncoderIsGone) {
  Sink sink;
  {
    auto enc = H264Encoder::open({kW, kH, 1'000'000, 60}, sink.output());
    ASSERT_TRUE(enc);
    for (int i = 0; i < 5; ++i)
      (*enc)->encode(screen(kW, kH, i), i == 0, static_cast<uint64_t>(i), i);
  }
  std::lock_guard lock(sink.m);
  const size_t n = sink.got.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink.got.size(), n);
}

TEST(H264Encoder, RefusesASizeItCannotCode) {
  Sink sink;
  EXPECT_FALSE(H264Encoder::open({0, 0, 1'000'000, 60}, sink.output()));
}

// The muxer's output as ffprobe and ffmpeg read it: what an ordinary player sees of /video.
class MuxedFile : public testing::Test {
 protected:
  void SetUp() override {
    if (proc::lookPath("ffprobe", std::getenv("PATH") ? std::getenv("PATH") : "").empty())
      GTEST_SKIP() << "ffprobe is not installed (Debian: ffmpeg)";
    Sink sink;
    const auto coded = codeSome(sink);
    ASSERT_EQ(coded.size(), size_t{kPictures});
    const VideoFormat format{kW, kH, kW - 1, kH - 1, coded[0].sets};
    std::string file = initSegment(format);
    for (int i = 0; i < kPictures; ++i) {
      const AccessUnit& u = coded[i].unit;
      file += fragmentHead(static_cast<uint32_t>(i + 1), static_cast<uint64_t>(i) * 1500, 1500,
                           u.key, static_cast<uint32_t>(u.data.size()));
      file += u.data;
    }
    path_ = (std::filesystem::temp_directory_path() /
             ("vistrel-mux-" + std::to_string(::getpid()) + ".mp4"))
                .string();
    testfiles::writeFile(path_, file);
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }

  static proc::Outcome run(std::vector<std::string> args) {
    const std::string program = args.front();
    args.erase(args.begin());
    auto r = proc::run(
        {program, args, std::nullopt, proc::Stream::Null, proc::Stream::Pipe, proc::Stream::Pipe},
        proc::Clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : proc::Outcome{};
  }

  std::string path_;
};

TEST_F(MuxedFile, FfprobeReadsTheStreamThePicturesAndTheirTimes) {
  const auto probe =
      run({"ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of", "json", path_});
  ASSERT_TRUE(probe.ok()) << probe.err;
  EXPECT_EQ(probe.err, "");
  const auto j = nlohmann::json::parse(probe.out);
  ASSERT_EQ(j["streams"].size(), 1u);
  const auto& s = j["streams"][0];
  EXPECT_EQ(s["codec_name"], "h264");
  EXPECT_EQ(s["width"], kW);
  EXPECT_EQ(s["height"], kH);
  EXPECT_EQ(s["color_range"], "pc");
  EXPECT_EQ(s["color_space"], "smpte170m");
  const auto& packets = j["packets"];
  ASSERT_EQ(packets.size(), size_t{kPictures});
  for (int i = 0; i < kPictures; ++i) {
    EXPECT_EQ(packets[i]["pts"], i * 1500) << "packet " << i;
    EXPECT_EQ(packets[i]["dts"], i * 1500) << "packet " << i;
    EXPECT_EQ(packets[i]["flags"].get<std::string>()[0] == 'K', i == 0 || i == kSecondKey)
        << "packet " << i;
  }
}

TEST_F(MuxedFile, FfmpegDecodesEveryPictureWithoutAnError) {
  const auto decoded =
      run({"ffmpeg", "-v", "error", "-xerror", "-i", path_, "-f", "framemd5", "-"});
  ASSERT_TRUE(decoded.ok()) << decoded.err;
  EXPECT_EQ(decoded.err, "");
  size_t frames = 0;
  for (size_t at = 0; (at = decoded.out.find("\n0,", at)) != std::string::npos; ++at) ++frames;
  EXPECT_EQ(frames, size_t{kPictures});
}

}  // namespace

}  // namespace vistrel
