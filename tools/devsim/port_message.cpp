/*
 * Accepts a message only if it matches one exact layout, and returns its orientation code or a
 * text naming the first mismatch. The size is tested before any word is read, then the words with
 * set values, then the zero words, and the orientation last. The hex helper is independent of
 * these checks.
 */
#include "devsim/port_message.h"

#include <array>
#include <cstring>

#include <fmt/core.h>

namespace devsim {

namespace {

struct Word {
  std::size_t offset;
  std::uint32_t value;
};

// Every fixed word of the message; all other bytes but the port name and the orientation are 0.
constexpr std::array<Word, 4> kFixed = {{{0, 0x13}, {4, 108}, {20, 123}, {24, 0x00020032}}};
constexpr Word kBodyCount{72, 4};
constexpr std::size_t kPortOffset = 8;
constexpr std::size_t kOrientationOffset = 76;

// Uses memcpy because the bytes may not be aligned for a 32-bit read. Bounds are not checked here:
// offset + 4 must not exceed the size.
std::uint32_t wordAt(std::span<const std::uint8_t> msg, std::size_t offset) {
  std::uint32_t w;
  std::memcpy(&w, msg.data() + offset, sizeof w);
  return w;
}

// Offsets the zero check skips; a new field must be added here or its nonzero values are rejected.
bool isLaidOut(std::size_t offset) {
  for (const Word& w : kFixed)
    if (offset == w.offset) return true;
  return offset == kBodyCount.offset || offset == kPortOffset || offset == kOrientationOffset;
}

}  // namespace

std::expected<int, std::string> parseOrientationMessage(std::span<const std::uint8_t> msg) {
  if (msg.size() != kOrientationMessageSize)
    return std::unexpected(fmt::format("size {}, want {}", msg.size(), kOrientationMessageSize));
  for (const Word& w : kFixed)
    if (std::uint32_t got = wordAt(msg, w.offset); got != w.value)
      return std::unexpected(fmt::format("word at {} is {:#x}, want {:#x}", w.offset, got, w.value));
  if (std::uint32_t got = wordAt(msg, kBodyCount.offset); got != kBodyCount.value)
    return std::unexpected(
        fmt::format("word at {} is {:#x}, want {:#x}", kBodyCount.offset, got, kBodyCount.value));
  // 108 bytes make 27 whole words, so the last read, at 104, ends exactly at the message's end.
  for (std::size_t off = 0; off < msg.size(); off += 4) {
    if (isLaidOut(off)) continue;
    if (std::uint32_t got = wordAt(msg, off); got != 0)
      return std::unexpected(fmt::format("word at {} is {:#x}, want 0", off, got));
  }
  std::uint32_t o = wordAt(msg, kOrientationOffset);
  if (o != 1 && o != 4) return std::unexpected(fmt::format("orientation {} is neither 1 nor 4", o));
  return static_cast<int>(o);
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0x2f gives "2", then "f".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace devsim
