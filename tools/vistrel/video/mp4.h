// A fragmented MP4 (ISO BMFF) writer for one live H.264 track: the init segment (ftyp, then moov
// with mvex, read as a live stream: the movie's duration 0 and no mehd) and one fragment (moof
// and mdat) per picture, each written as soon as its picture is coded. Plain functions on byte
// strings; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "vistrel/video/avc.h"

namespace vistrel {

// Ticks per second of the track's timeline (the usual one for video, which 1/60 s divides).
inline constexpr uint32_t kVideoTimescale = 90000;

// What the init segment describes. The coded size is the picture's padded to even sides, as
// 4:2:0 needs; the picture's own size goes into the track header, so that a reader knows which
// part of the coded picture is the screen (the padding is the right column and the bottom row).
struct VideoFormat {
  int codedWidth = 0;
  int codedHeight = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  ParameterSets sets;
  bool operator==(const VideoFormat&) const = default;
};

// ftyp and moov for the format: one video track (id 1) in an avc1 sample entry.
std::string initSegment(const VideoFormat& format);

// One picture's fragment, without its payload: moof (the fragment's sequence number, its
// decode time in kVideoTimescale ticks, one sample of that duration and size, marked as a sync
// sample or not) and the head of its mdat. The payload's `payloadSize` bytes (AccessUnit::data)
// follow it directly.
std::string fragmentHead(uint32_t sequence, uint64_t decodeTime, uint32_t duration, bool key,
                         uint32_t payloadSize);

}  // namespace vistrel
