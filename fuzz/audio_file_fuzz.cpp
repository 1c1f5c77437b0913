// Audio-file reading of arbitrary bytes: the file opens or fails with the library's text, and
// reading it in tenth-of-a-second chunks ends, never faults, and never gives more frames than
// asked for.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "speech/audio/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/murmelo-fuzz-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  for (std::size_t off = 0; off < size;) {
    ssize_t n = ::write(fd, data + off, size - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (auto file = murmelo::AudioFile::open(path)) {
    const murmelo::PcmFormat& fmt = (*file)->processingFormat();
    double rate = fmt.sampleRate;
    auto chunk = static_cast<std::uint32_t>(rate > 0 && rate < 1e6 ? rate / 10 : 0);
    if (chunk > 0 && fmt.channels > 0 && fmt.channels <= 64) {
      auto buf = murmelo::PcmBuffer::create(fmt, chunk);
      for (int i = 0; buf && i < 200; ++i) {
        if (!(*file)->read(*buf, chunk)) break;
        if (buf->frameLength() > chunk) std::abort();
        if (buf->frameLength() == 0) break;
      }
    }
  }
  ::unlink(path);
  return 0;
}
