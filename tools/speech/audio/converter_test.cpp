#include "speech/audio/converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace murmelo {
namespace {

const PcmFormat kTarget{16000, 1, SampleLayout::int16};

// `frames` frames of `format` where channel c carries a sine of `hz` scaled by 0.1 × (c + 1), plus
// a constant 0.05 × (c + 1), starting at frame `from` of the signal.
std::shared_ptr<PcmBuffer> signal(const PcmFormat& format, uint32_t from, uint32_t frames,
                                  double hz) {
  auto b = PcmBuffer::create(format, frames);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < format.channels; ++c) {
      double v =
          (c + 1) *
          (0.1 * std::sin(2 * std::numbers::pi * hz * (from + f) / format.sampleRate) + 0.05);
      std::size_t i = std::size_t(f) * format.channels + c;
      if (format.layout == SampleLayout::float32)
        b->floats()[i] = float(v);
      else
        b->int16s()[i] = int16_t(std::lrint(v * 32767));
    }
  b->setFrameLength(frames);
  return b;
}

std::vector<double> samples(const PcmBuffer& b) {
  std::vector<double> out;
  for (uint32_t i = 0; i < b.frameLength() * b.format().channels; ++i)
    out.push_back(b.format().layout == SampleLayout::float32 ? b.floats()[i]
                                                             : b.int16s()[i] / 32767.0);
  return out;
}

// Converts `seconds` of the signal in blocks of `block` frames and joins the output.
std::vector<double> convertInBlocks(Converter& conv, const PcmFormat& in, double seconds,
                                    uint32_t block, double hz) {
  auto total = uint32_t(seconds * in.sampleRate);
  std::vector<double> out;
  for (uint32_t at = 0; at < total; at += block) {
    if (at == block) {
      // A buffer with no valid frames on the way neither ends the stream nor loses anything.
      auto empty = PcmBuffer::create(in, block);
      auto converted = conv.convert(empty);
      EXPECT_TRUE(converted && converted->frameLength() == 0);
    }
    auto b = conv.convert(signal(in, at, std::min(block, total - at), hz));
    EXPECT_NE(b, nullptr);
    if (!b) continue;
    EXPECT_EQ(b->format(), conv.target());
    auto s = samples(*b);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(Converter, ABufferInTheTargetFormatIsReturnedItself) {
  Converter conv(kTarget);
  PcmRef b = signal(kTarget, 0, 1600, 440);
  EXPECT_EQ(conv.convert(b).get(), b.get());
}

TEST(Converter, OutputCapacityIsTheRateRatioTruncatedPlus32) {
  EXPECT_EQ(Converter::outputCapacity(4096, 48000, 16000), 4096 / 3 + 32);
  EXPECT_EQ(Converter::outputCapacity(4096, 44100, 16000), 1486 + 32);
  EXPECT_EQ(Converter::outputCapacity(1600, 16000, 16000), 1632);
  EXPECT_EQ(Converter::outputCapacity(0, 48000, 16000), 32);

  Converter conv(kTarget);
  auto out = conv.convert(signal({48000, 2, SampleLayout::float32}, 0, 4096, 440));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->frameCapacity(), 1397u);
  EXPECT_LE(out->frameLength(), out->frameCapacity());
}

TEST(Converter, BlocksLoseNoSamplesAgainstOneWholeConversion) {
  const PcmFormat in{48000, 2, SampleLayout::float32};
  Converter blocks(kTarget), whole(kTarget);
  auto cut = convertInBlocks(blocks, in, 3.0, 4096, 440);
  auto all = convertInBlocks(whole, in, 3.0, 3 * 48000, 440);
  ASSERT_GT(all.size(), 40000u);
  EXPECT_EQ(cut.size(), all.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(cut.size(), all.size()); ++i)
    worst = std::max(worst, std::abs(cut[i] - all[i]));
  EXPECT_LT(worst, 2.0 / 32767);
}

// Counts upward zero crossings of the signal around its mean over the settled middle part.
double frequencyOf(const std::vector<double>& s, double rate) {
  std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
  double mean = 0;
  for (std::size_t i = from; i < to; ++i) mean += s[i];
  mean /= double(to - from);
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < mean && s[i] >= mean) ++crossings;
  return crossings * rate / double(to - from);
}

TEST(Converter, MixesChannelsAndChangesOddRates) {
  struct Case {
    PcmFormat in;
    PcmFormat out;
  } cases[] = {
      {{48000, 2, SampleLayout::float32}, kTarget},
      {{44100, 6, SampleLayout::int16}, kTarget},
      {{22050, 8, SampleLayout::float32}, kTarget},
      {{11025, 1, SampleLayout::int16}, kTarget},
      {{7919, 3, SampleLayout::float32}, kTarget},
      {{16000, 4, SampleLayout::float32}, kTarget},  // no rate change: mixing and layout only
      {{16000, 1, SampleLayout::float32}, kTarget},
      {{16000, 1, SampleLayout::int16}, {16000, 2, SampleLayout::float32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.sampleRate << " Hz, " << c.in.channels << " ch");
    Converter conv(c.out);
    auto out = convertInBlocks(conv, c.in, 2.0, 4096, 300);
    // The resampler holds back its filter delay (under 0.15 s) until more input comes.
    double expected = 2.0 * c.out.sampleRate * c.out.channels;
    EXPECT_LE(double(out.size()), expected);
    EXPECT_GE(double(out.size()), expected - 0.15 * c.out.sampleRate * c.out.channels);
    std::vector<double> first;
    for (std::size_t i = 0; i < out.size(); i += c.out.channels) first.push_back(out[i]);
    EXPECT_NEAR(frequencyOf(first, c.out.sampleRate), 300, 6);
    // Mono output is the mean of the input channels: offsets 0.05 × (c + 1) average to this.
    if (c.out.channels == 1) {
      double mean = 0;
      for (std::size_t i = first.size() / 4; i < first.size() * 3 / 4; ++i) mean += first[i];
      mean /= double(first.size() / 2);
      EXPECT_NEAR(mean, 0.05 * (c.in.channels + 1) / 2, 0.002);
    }
  }
}

// Full scale stays full scale: scaled by 32768, +1.0 would wrap to -32768 (a click).
TEST(Converter, FullScaleFloatsBecomeFullScaleSixteenBitSamplesWithoutWrapping) {
  const std::vector<float> in = {1.0f, -1.0f, 1.5f, -2.0f, 0.5f, 0.0f};
  const std::vector<int16_t> want = {32767, -32767, 32767, -32767, 16384, 0};
  auto b = PcmBuffer::create({16000, 1, SampleLayout::float32}, uint32_t(in.size()));
  ASSERT_NE(b, nullptr);
  std::copy(in.begin(), in.end(), b->floats().begin());
  b->setFrameLength(uint32_t(in.size()));
  Converter conv(kTarget);
  auto out = conv.convert(b);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->frameLength(), in.size());
  EXPECT_EQ(std::vector<int16_t>(out->int16s().begin(), out->int16s().begin() + in.size()), want);
}

TEST(Converter, ANewInputFormatGetsANewPlatformConverter) {
  Converter conv(kTarget);
  auto a = conv.convert(signal({48000, 2, SampleLayout::float32}, 0, 4800, 300));
  auto b = conv.convert(signal({8000, 1, SampleLayout::int16}, 0, 8000, 300));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->frameCapacity(), 16000u + 32);
  EXPECT_GT(b->frameLength(), 14000u);
}

}  // namespace
}  // namespace murmelo
