// AudioFile on AVAudioFile, read as interleaved 32-bit floats at the file's rate and channels.
#include "speech/audio/audio_file.h"
#include "speech/audio/pcm_darwin.h"
#include "speech/text_darwin.h"

namespace murmelo {
namespace {

std::string describe(NSError* err) {
  std::string d = err != nil ? text(err.localizedDescription) : std::string();
  return d.empty() ? "The file could not be read." : d;
}

class DarwinAudioFile final : public AudioFile {
 public:
  explicit DarwinAudioFile(AVAudioFile* f)
      : file_(f),
        format_{f.processingFormat.sampleRate, f.processingFormat.channelCount,
                SampleLayout::float32} {}

  const PcmFormat& processingFormat() const override { return format_; }
  int64_t length() const override { return file_.length; }
  int64_t framePosition() const override { return file_.framePosition; }

  base::Result<> read(PcmBuffer& into, uint32_t frames) override {
    AVAudioPCMBuffer* b = [[AVAudioPCMBuffer alloc] initWithPCMFormat:file_.processingFormat
                                                        frameCapacity:frames];
    if (!b) return base::fail("read: no buffer");
    NSError* err = nil;
    if (![file_ readIntoBuffer:b frameCount:frames error:&err]) return base::fail(describe(err));
    if (!copyFromAVBuffer(b, into))
      return base::fail("read: the buffer is not in the file's format");
    return {};
  }

 private:
  AVAudioFile* file_;
  PcmFormat format_;
};

}  // namespace

base::Result<std::unique_ptr<AudioFile>> AudioFile::open(const std::string& path) {
  NSString* name = nsPath(path);
  if (name == nil) return base::fail("The file name is not UTF-8.");
  NSURL* url = [NSURL fileURLWithPath:name];
  NSError* err = nil;
  AVAudioFile* f = [[AVAudioFile alloc] initForReading:url
                                          commonFormat:AVAudioPCMFormatFloat32
                                           interleaved:YES
                                                 error:&err];
  if (!f) return base::fail(describe(err));
  return std::make_unique<DarwinAudioFile>(f);
}

}  // namespace murmelo
