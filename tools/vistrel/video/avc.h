// H.264 access units as the MP4 muxer wants them: the encoders' NAL units (Annex B, each after a
// start code, as OpenH264 writes them) turned into the length-prefixed form that an MP4 sample
// holds, with the parameter sets kept apart for the init segment. Plain functions on byte
// strings; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vistrel {

// The stream's parameter sets: one sequence and one picture parameter set, each one NAL unit
// without a start code or length. Baseline and Main profiles only: their avcC carries nothing
// more.
struct ParameterSets {
  std::string sps;
  std::string pps;
  bool operator==(const ParameterSets&) const = default;
};

// One coded picture: its NAL units, each after a 4-byte big-endian length (no parameter sets,
// no access unit delimiter), and whether it is an IDR picture.
struct AccessUnit {
  std::string data;
  bool key = false;
};

// Splits an Annex B byte stream of one picture at its start codes (3 or 4 bytes). Parameter sets
// found in it go to `sets` (replacing what was there); the other NAL units, less access unit
// delimiters, make the access unit. Fails on bytes that do not begin with a start code, on an
// empty NAL unit, and on a picture without a slice.
base::Result<AccessUnit> fromAnnexB(std::string_view annexB, ParameterSets& sets);

// The length-prefixed SPS and PPS, then `data` (an AccessUnit's).
std::string withParameterSets(std::string_view data, const ParameterSets& sets);

// The NAL unit type (the low five bits of its first byte).
inline int nalType(std::string_view nal) {
  return nal.empty() ? -1 : static_cast<uint8_t>(nal[0]) & 0x1f;
}

inline constexpr int kNalSlice = 1;
inline constexpr int kNalIdr = 5;
inline constexpr int kNalSei = 6;
inline constexpr int kNalSps = 7;
inline constexpr int kNalPps = 8;
inline constexpr int kNalDelimiter = 9;

// The codec parameter of a MIME type for this stream ("avc1.42E033": the profile, the
// constraint flags and the level, from the SPS), as MediaSource.isTypeSupported takes it. Empty
// when the SPS is too short to say.
std::string codecString(const ParameterSets& sets);

}  // namespace vistrel
