#include "base/jpeg_restarts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace base {

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDht = 0xC4, kDri = 0xDD;
constexpr std::uint8_t kRst0 = 0xD0, kRst7 = 0xD7;

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
int be16(std::string_view s, std::size_t i) { return byteAt(s, i) << 8 | byteAt(s, i + 1); }

// One marker segment of the file's header: its marker, where it starts (at its 0xFF) and the
// length of its body after the marker.
struct Marker {
  std::uint8_t code = 0;
  std::size_t at = 0;
  std::size_t length = 0;  // of the segment's length field and payload
};

// The marker segment at `at` (fill bytes before it skipped), or none when the file ends or
// holds something else there.
std::optional<Marker> markerAt(std::string_view s, std::size_t at) {
  if (at >= s.size() || byteAt(s, at) != 0xFF) return std::nullopt;
  std::size_t i = at;
  while (i < s.size() && byteAt(s, i) == 0xFF) ++i;
  if (i + 2 >= s.size()) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(be16(s, i + 1));
  if (length < 2 || i + 1 + length > s.size()) return std::nullopt;
  return Marker{byteAt(s, i), i - 1, length};
}

// Reads the frame header (SOF0 or SOF1) at `m` into `out`; false when it is not one of those or
// describes no image.
bool readFrameHeader(std::string_view s, const Marker& m, JpegSegments& out, int& components) {
  const std::size_t p = m.at + 2;
  if (m.length < 8) return false;
  out.heightAt = p + 3;
  out.height = be16(s, p + 3);
  out.width = be16(s, p + 5);
  components = byteAt(s, p + 7);
  if (out.width <= 0 || out.height <= 0 || components < 1 ||
      m.length != 8 + 3 * static_cast<std::size_t>(components))
    return false;
  int hMax = 1, vMax = 1;
  for (int c = 0; c < components; ++c) {
    const std::uint8_t f = byteAt(s, p + 9 + 3 * static_cast<std::size_t>(c));
    if ((f >> 4) < 1 || (f & 15) < 1) return false;
    hMax = std::max(hMax, f >> 4);
    vMax = std::max(vMax, f & 15);
  }
  // A scan of one component codes its blocks one by one, whatever its sampling.
  out.mcuWidth = components == 1 ? 8 : 8 * hMax;
  out.mcuHeight = components == 1 ? 8 : 8 * vMax;
  return true;
}

// The scan's entropy-coded data from `at`, cut at its restart markers into `out.segments`;
// false on a marker that is out of order or not a restart, or a file with no end marker.
bool readSegments(std::string_view s, std::size_t at, JpegSegments& out) {
  std::size_t start = at;
  for (std::size_t i = at;;) {
    const void* ff = std::memchr(s.data() + i, 0xFF, s.size() - i);
    if (!ff) return false;
    const std::size_t m = static_cast<std::size_t>(static_cast<const char*>(ff) - s.data());
    std::size_t code = m + 1;
    while (code < s.size() && byteAt(s, code) == 0xFF) ++code;  // fill bytes before a marker
    if (code >= s.size()) return false;
    const std::uint8_t c = byteAt(s, code);
    if (c == 0x00) {  // a stuffed 0xFF byte of the data
      i = code + 1;
      continue;
    }
    out.segments.push_back(s.substr(start, m - start));
    if (c == kEoi) return true;
    if (c < kRst0 || c > kRst7 || c - kRst0 != static_cast<int>((out.segments.size() - 1) % 8))
      return false;
    start = i = code + 1;
  }
}

}  // namespace

Result<JpegSegments> splitAtRestarts(std::string_view jpeg) {
  if (jpeg.size() < 4 || byteAt(jpeg, 0) != 0xFF || byteAt(jpeg, 1) != kSoi)
    return fail("jpeg segments: not a JPEG file");
  JpegSegments out;
  int components = 0;
  bool frame = false;
  for (std::size_t at = 2;;) {
    const auto m = markerAt(jpeg, at);
    if (!m) return fail("jpeg segments: the header is cut short or damaged");
    const std::size_t next = m->at + 2 + m->length;
    if (m->code == 0xC0 || m->code == 0xC1) {
      if (frame || !readFrameHeader(jpeg, *m, out, components))
        return fail("jpeg segments: a bad frame header");
      frame = true;
    } else if ((m->code >= 0xC2 && m->code <= 0xCF && m->code != kDht && m->code != 0xC8 &&
                m->code != 0xCC) ||
               m->code == kEoi || (m->code >= kRst0 && m->code <= kRst7) || m->code == kSoi) {
      return fail("jpeg segments: not a baseline or sequential Huffman-coded file");
    } else if (m->code == kDri) {
      if (m->length != 4) return fail("jpeg segments: a bad restart interval");
      out.restartInterval = be16(jpeg, m->at + 4);
    } else if (m->code == kSos) {
      if (!frame || m->length < 3 || byteAt(jpeg, m->at + 4) != components)
        return fail("jpeg segments: a scan that does not hold every component");
      out.head = jpeg.substr(0, next);
      if (!readSegments(jpeg, next, out))
        return fail("jpeg segments: the scan is cut short or holds markers out of order");
      return out;
    }
    at = next;
  }
}

std::string joinAtRestarts(std::string_view head, std::size_t heightAt, int height,
                           std::span<const std::string_view> segments) {
  std::size_t size = head.size() + 2;
  for (const auto& seg : segments) size += seg.size() + 2;
  std::string out;
  out.reserve(size);
  out.append(head);
  if (heightAt + 1 < out.size()) {
    out[heightAt] = static_cast<char>((height >> 8) & 0xFF);
    out[heightAt + 1] = static_cast<char>(height & 0xFF);
  }
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (k > 0) {
      out.push_back(static_cast<char>(0xFF));
      out.push_back(static_cast<char>(kRst0 + (k - 1) % 8));
    }
    out.append(segments[k]);
  }
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(kEoi));
  return out;
}

std::string jpegTables(std::string_view head) {
  std::string tables;
  for (std::size_t at = 2; auto m = markerAt(head, at);) {
    if (m->code == kDqt || m->code == kDht) tables.append(head.substr(m->at, 2 + m->length));
    if (m->code == kSos) break;
    at = m->at + 2 + m->length;
  }
  return tables;
}

}  // namespace base
