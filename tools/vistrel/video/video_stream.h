// The one H.264 stream that every /video viewer shares. While at least one viewer watches, it
// takes each frame the hub publishes (already scaled, upright and with its pill), decodes it to
// I420 and codes it with the current preset's settings, and puts each coded picture in every
// viewer's queue. A viewer that joins gets a key picture of the current frame at once (the
// encoder is told to code it again as one). A change of size (a rotation, a preset) opens a new
// encoder, whose pictures carry a new format (and so a new init segment). With nobody watching
// it leaves the hub and closes its encoder.
//
// Threads: addViewer and removeViewer from any thread (the routes' I/O threads), never
// blocking on the coding. The stream's own thread decodes frames and hands them to the
// encoder, one picture in flight at a time; the encoder's thread puts the coded pictures in the
// queues. Each viewer's route takes its pictures from its queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "vistrel/hub/hub.h"
#include "vistrel/video/h264_encoder.h"
#include "vistrel/video/mp4.h"

namespace vistrel {

// One coded picture, shared by every queue it is put in. Immutable.
struct VideoSample {
  std::shared_ptr<const VideoFormat> format;  // the same object for every picture of a format
  AccessUnit unit;
  MonoClock::time_point at;  // when it was coded
};
using Sample = std::shared_ptr<const VideoSample>;

// How far behind a viewer may fall: when the oldest picture it has not yet taken is this much
// older than the newest, it drops what it holds and waits for the next key picture.
inline constexpr MonoClock::duration kMaxViewerLag = std::chrono::milliseconds(500);

// A viewer's pictures, from a key picture on, in order. offer() never blocks. A viewer that
// falls behind skips to the next key picture instead of growing a queue: a coded picture cannot
// be dropped on its own, as every later one until a key picture refers to it.
class SampleQueue {
 public:
  // Called without the queue's lock, on the offering thread, when the queue had been empty; it
  // must not block. Set it before the queue is first offered to, and never again.
  void onReady(std::function<void()> fn);
  void offer(const Sample& s);
  // Everything queued, oldest first.
  std::vector<Sample> takeAll();
  // How many times it skipped to a key picture.
  uint64_t skips() const;

 private:
  mutable std::mutex m_;
  std::deque<Sample> q_;
  bool waitKey_ = true;
  uint64_t skips_ = 0;
  std::function<void()> ready_;
};

class VideoStream {
 public:
  // The hub must outlive the stream.
  explicit VideoStream(Hub& hub);
  ~VideoStream();
  VideoStream(const VideoStream&) = delete;
  VideoStream& operator=(const VideoStream&) = delete;

  void addViewer(const std::shared_ptr<SampleQueue>& q);
  void removeViewer(const std::shared_ptr<SampleQueue>& q);

 private:
  // The coded size and the picture's own, of the encoder now open.
  struct Size {
    int codedW = 0, codedH = 0, pictureW = 0, pictureH = 0;
    bool operator==(const Size&) const = default;
  };

  void run();
  // One frame (or the last one again, as a key picture): decoded, and coded when it decodes.
  void codeFrame(const Frame& frame, bool key);
  bool openEncoder(const Size& size, const EncoderSettings& settings);
  void closeEncoder();
  // A picture the encoder does not hold, and the frame whose decoding it holds (null: none).
  std::pair<std::shared_ptr<YuvPicture>, Frame*> freePicture();
  void coded(base::Result<CodedPicture> r);

  Hub& hub_;
  std::shared_ptr<FrameQueue> frames_ = std::make_shared<FrameQueue>();

  std::mutex m_;  // guards everything below up to the thread's own state
  std::condition_variable cv_;
  std::set<std::shared_ptr<SampleQueue>> viewers_;
  bool stop_ = false;
  bool frameReady_ = false;
  bool keyWanted_ = false;
  bool inFlight_ = false;
  bool encoderFailed_ = false;
  bool haveFrame_ = false;  // written by the stream's thread, read in its waits
  Size size_;
  MonoClock::time_point lastKey_{};
  std::shared_ptr<const VideoFormat> format_;  // the encoder thread's
  std::thread thread_;

  // The stream's thread's own.
  bool watching_ = false;
  std::unique_ptr<H264Encoder> encoder_;
  EncoderSettings settings_;
  Frame last_;
  std::shared_ptr<YuvPicture> pictures_[2];
  Frame decoded_[2];  // the frame each picture holds, so that only its changed rows are decoded
  uint64_t nextId_ = 0;
  MonoClock::time_point started_ = MonoClock::now();
  bool decodeFailed_ = false;  // logged once per run of failures
};

}  // namespace vistrel
