#include "vistrel/video/avc.h"

#include <fmt/format.h>

namespace vistrel {

namespace {

// The length of the start code at `at` (3 or 4), or 0 when there is none.
size_t startCodeAt(std::string_view s, size_t at) {
  if (s.substr(at, 3) == std::string_view("\0\0\1", 3)) return 3;
  if (s.substr(at, 4) == std::string_view("\0\0\0\1", 4)) return 4;
  return 0;
}

void appendLength(std::string& out, size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((n >> shift) & 0xff));
}

}  // namespace

base::Result<AccessUnit> fromAnnexB(std::string_view s, ParameterSets& sets) {
  size_t at = startCodeAt(s, 0);
  if (at == 0) return base::fail("H.264 stream: no start code at the beginning");
  AccessUnit au;
  bool slice = false;
  while (at < s.size()) {
    size_t end = at;
    size_t next = 0;
    // A start code's 0 0 1 cannot occur inside a NAL unit: emulation prevention sees to that.
    while (end < s.size() && (next = startCodeAt(s, end)) == 0) ++end;
    // A 4-byte start code's first zero belongs to it, not to the NAL unit before.
    const std::string_view nal = s.substr(at, end - at);
    if (nal.empty()) return base::fail("H.264 stream: an empty NAL unit");
    switch (nalType(nal)) {
      case kNalSps:
        sets.sps = nal;
        break;
      case kNalPps:
        sets.pps = nal;
        break;
      case kNalDelimiter:
        break;
      default:
        if (nalType(nal) == kNalIdr) au.key = true;
        if (nalType(nal) == kNalIdr || nalType(nal) == kNalSlice) slice = true;
        appendLength(au.data, nal.size());
        au.data.append(nal);
    }
    at = end + next;
  }
  if (!slice) return base::fail("H.264 stream: a picture without a slice");
  return au;
}

std::string withParameterSets(std::string_view data, const ParameterSets& sets) {
  std::string out;
  out.reserve(8 + sets.sps.size() + sets.pps.size() + data.size());
  appendLength(out, sets.sps.size());
  out.append(sets.sps);
  appendLength(out, sets.pps.size());
  out.append(sets.pps);
  out.append(data);
  return out;
}

std::string codecString(const ParameterSets& sets) {
  if (sets.sps.size() < 4) return {};
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(sets.sps[i]); };
  return fmt::format("avc1.{:02X}{:02X}{:02X}", byte(1), byte(2), byte(3));
}

}  // namespace vistrel
