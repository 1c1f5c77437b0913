// The H.264 encoder, behind one small interface with a layer per platform: OpenH264 in its
// real-time screen-content mode (h264_encoder_openh264.cpp, Linux), VideoToolbox's compression
// session in real time (h264_encoder_darwin.cpp, macOS). Both code Baseline-compatible pictures
// with no reordering: each picture given is coded, in order, before the next.
//
// encode() never waits for the coding: it hands the picture over, and the coded picture comes
// back later through the Output callback, always on a thread of the encoder's own (a worker of
// the OpenH264 layer, VideoToolbox's queue on a Mac), never on the caller's. Calls to encode()
// come from one thread at a time. Destroying the encoder waits until no callback runs and
// none comes after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"
#include "vistrel/video/avc.h"
#include "vistrel/video/yuv.h"

namespace vistrel {

struct EncoderSettings {
  int width = 0;       // even
  int height = 0;      // even
  int bitrate = 0;     // the ceiling, in bits per second
  double maxFps = 60;  // the most pictures a second it will be given
  bool operator==(const EncoderSettings&) const = default;
};

// One coded picture. An empty unit (no data) is a picture the encoder dropped.
struct CodedPicture {
  AccessUnit unit;
  ParameterSets sets;  // the stream's, current as of this picture
  uint64_t id = 0;     // the id given to encode()
};

class H264Encoder {
 public:
  // Called once for every picture given, in order; an error means the encoder failed and
  // codes nothing more.
  using Output = std::function<void(base::Result<CodedPicture>)>;

  static base::Result<std::unique_ptr<H264Encoder>> open(const EncoderSettings& settings,
                                                         Output output);
  virtual ~H264Encoder() = default;

  // Codes `picture` (its coded size the settings') as an IDR picture when `key`, else as the
  // encoder sees fit; `millis` is its time on any clock that only goes forward.
  virtual void encode(std::shared_ptr<const YuvPicture> picture, bool key, uint64_t id,
                      int64_t millis) = 0;
};

}  // namespace vistrel
