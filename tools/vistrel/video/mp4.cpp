#include "vistrel/video/mp4.h"

#include <array>
#include <string_view>

namespace vistrel {

namespace {

// Big-endian fields appended to a byte string, and boxes whose size is filled in at their end.
class Boxes {
 public:
  void u8(uint32_t v) { out_.push_back(static_cast<char>(v & 0xff)); }
  void u16(uint32_t v) { u8(v >> 8), u8(v); }
  void u32(uint32_t v) { u16(v >> 16), u16(v); }
  void u64(uint64_t v) { u32(static_cast<uint32_t>(v >> 32)), u32(static_cast<uint32_t>(v)); }
  void zeros(size_t n) { out_.append(n, '\0'); }
  void bytes(std::string_view s) { out_.append(s); }

  void open(std::string_view type) {
    starts_[depth_++] = out_.size();
    u32(0);
    bytes(type);
  }
  // A full box: version and flags after the type.
  void open(std::string_view type, uint8_t version, uint32_t flags) {
    open(type);
    u32(static_cast<uint32_t>(version) << 24 | flags);
  }
  void close() {
    const size_t start = starts_[--depth_];
    const size_t size = out_.size() - start;
    for (int i = 0; i < 4; ++i) out_[start + i] = static_cast<char>(size >> (24 - 8 * i) & 0xff);
  }

  size_t size() const { return out_.size(); }
  std::string& text() { return out_; }

 private:
  std::string out_;
  std::array<size_t, 12> starts_{};
  size_t depth_ = 0;
};

// The unit matrix of the movie and track headers (16.16 and 2.30 fixed point).
void matrix(Boxes& b) {
  for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) b.u32(v);
}

void movieHeader(Boxes& b) {
  b.open("mvhd", 0, 0);
  b.u32(0), b.u32(0);     // creation and modification times
  b.u32(1000), b.u32(0);  // timescale, and duration 0: a live stream of unknown length
  b.u32(0x00010000), b.u16(0x0100), b.zeros(10);  // rate 1.0, volume 1.0
  matrix(b);
  b.zeros(24);
  b.u32(2);  // the next track id
  b.close();
}

void trackHeader(Boxes& b, const VideoFormat& f) {
  b.open("tkhd", 0, 0x3);                            // enabled, in the movie
  b.u32(0), b.u32(0), b.u32(1), b.u32(0), b.u32(0);  // times, track 1, reserved, duration
  b.zeros(8);
  b.u16(0), b.u16(0), b.u16(0), b.u16(0);  // layer, alternate group, volume, reserved
  matrix(b);
  b.u32(static_cast<uint32_t>(f.pictureWidth) << 16);
  b.u32(static_cast<uint32_t>(f.pictureHeight) << 16);
  b.close();
}

void mediaHeader(Boxes& b) {
  b.open("mdhd", 0, 0);
  b.u32(0), b.u32(0), b.u32(kVideoTimescale), b.u32(0);
  b.u16(0x55c4), b.u16(0);  // language "und"
  b.close();
  b.open("hdlr", 0, 0);
  b.u32(0), b.bytes("vide"), b.zeros(12);
  b.bytes(std::string_view("vistrel\0", 8));
  b.close();
}

void avcConfiguration(Boxes& b, const ParameterSets& sets) {
  b.open("avcC");
  b.u8(1);
  // Profile, constraint flags and level, as the SPS has them.
  for (size_t i = 1; i <= 3; ++i) b.u8(sets.sps.size() > i ? static_cast<uint8_t>(sets.sps[i]) : 0);
  b.u8(0xfc | 3);  // NAL lengths of 4 bytes
  b.u8(0xe0 | 1), b.u16(static_cast<uint32_t>(sets.sps.size())), b.bytes(sets.sps);
  b.u8(1), b.u16(static_cast<uint32_t>(sets.pps.size())), b.bytes(sets.pps);
  b.close();
}

void sampleTable(Boxes& b, const VideoFormat& f) {
  b.open("stbl");
  b.open("stsd", 0, 0);
  b.u32(1);
  b.open("avc1");
  b.zeros(6), b.u16(1);  // reserved, data reference 1
  b.zeros(16);
  b.u16(static_cast<uint32_t>(f.codedWidth)), b.u16(static_cast<uint32_t>(f.codedHeight));
  b.u32(0x00480000), b.u32(0x00480000), b.u32(0);  // 72 dpi
  b.u16(1), b.zeros(32);                           // one frame per sample, no compressor name
  b.u16(0x0018), b.u16(0xffff);                    // colour, no colour table
  avcConfiguration(b, f.sets);
  b.close();
  b.close();
  // Every sample is in the fragments.
  for (std::string_view empty : {"stts", "stsc", "stco"}) {
    b.open(empty, 0, 0);
    b.u32(0);
    b.close();
  }
  b.open("stsz", 0, 0);
  b.u32(0), b.u32(0);
  b.close();
  b.close();
}

void mediaInformation(Boxes& b, const VideoFormat& f) {
  b.open("minf");
  b.open("vmhd", 0, 1);
  b.zeros(8);
  b.close();
  b.open("dinf");
  b.open("dref", 0, 0);
  b.u32(1);
  b.open("url ", 0, 1);  // the data is in this file
  b.close();
  b.close();
  b.close();
  sampleTable(b, f);
  b.close();
}

// Sample flags (ISO/IEC 14496-12, 8.8.3.1): a sync sample depends on no other; any other
// depends on those before it and is not a sync sample.
constexpr uint32_t kSyncSample = 0x02000000;
constexpr uint32_t kOtherSample = 0x01010000;

}  // namespace

std::string initSegment(const VideoFormat& f) {
  Boxes b;
  b.open("ftyp");
  b.bytes("isom"), b.u32(0x200);
  b.bytes("isomiso6avc1mp41");
  b.close();
  b.open("moov");
  movieHeader(b);
  b.open("trak");
  trackHeader(b, f);
  b.open("mdia");
  mediaHeader(b);
  mediaInformation(b, f);
  b.close();
  b.close();
  // Fragments follow; without a mehd their total length is not known.
  b.open("mvex");
  b.open("trex", 0, 0);
  b.u32(1), b.u32(1), b.u32(0), b.u32(0), b.u32(0);
  b.close();
  b.close();
  b.close();
  return std::move(b.text());
}

std::string fragmentHead(uint32_t sequence, uint64_t decodeTime, uint32_t duration, bool key,
                         uint32_t payloadSize) {
  Boxes b;
  b.open("moof");
  b.open("mfhd", 0, 0);
  b.u32(sequence);
  b.close();
  b.open("traf");
  b.open("tfhd", 0, 0x020000);  // offsets from the start of this moof
  b.u32(1);
  b.close();
  b.open("tfdt", 1, 0);
  b.u64(decodeTime);
  b.close();
  // One sample with its data offset, duration, size and flags.
  b.open("trun", 0, 0x000001 | 0x000100 | 0x000200 | 0x000400);
  b.u32(1);
  const size_t offsetAt = b.size();
  b.u32(0);
  b.u32(duration), b.u32(payloadSize), b.u32(key ? kSyncSample : kOtherSample);
  b.close();
  b.close();
  b.close();
  // The payload starts right after the mdat's 8-byte head.
  const size_t offset = b.size() + 8;
  std::string& s = b.text();
  for (int i = 0; i < 4; ++i) s[offsetAt + i] = static_cast<char>(offset >> (24 - 8 * i) & 0xff);
  b.u32(8 + payloadSize);
  b.bytes("mdat");
  return std::move(s);
}

}  // namespace vistrel
