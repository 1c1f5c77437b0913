#include "base/port_message.h"

#include <charconv>
#include <cstring>

namespace base {

namespace {

struct Word {
  std::size_t offset;
  std::uint32_t value;
};

// Every fixed word of the message, in the order a reader checks them: the header's bits (a
// copied send right as the remote disposition), its size, its id, then the body's tag (50 in the
// low half, 2 in the high half) and its count. All other bytes but the port name and the
// orientation are 0.
constexpr std::array<Word, 5> kFixed = {
    {{0, 0x13}, {4, kOrientationMessageSize}, {20, 123}, {24, 0x00020032}, {72, 4}}};
constexpr std::size_t kPortOffset = 8;
constexpr std::size_t kOrientationOffset = 76;

std::uint32_t wordAt(std::span<const std::uint8_t> msg, std::size_t offset) {
  std::uint32_t w;
  std::memcpy(&w, msg.data() + offset, sizeof w);
  return w;
}

void putWord(OrientationMessage& m, std::size_t offset, std::uint32_t v) {
  std::memcpy(m.data() + offset, &v, sizeof v);
}

bool isLaidOut(std::size_t offset) {
  for (const Word& w : kFixed)
    if (offset == w.offset) return true;
  return offset == kPortOffset || offset == kOrientationOffset;
}

std::string hex(std::uint32_t v) {
  char digits[8];
  auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
  return "0x" + std::string(digits, end);
}

std::unexpected<std::string> wrongWord(std::size_t offset, std::uint32_t got,
                                       const std::string& want) {
  return std::unexpected("word at " + std::to_string(offset) + " is " + hex(got) + ", want " +
                         want);
}

}  // namespace

OrientationMessage orientationMessage(std::uint32_t remotePort, std::int32_t o) {
  OrientationMessage m{};
  for (const Word& w : kFixed) putWord(m, w.offset, w.value);
  putWord(m, kPortOffset, remotePort);
  putWord(m, kOrientationOffset, static_cast<std::uint32_t>(o));
  return m;
}

std::expected<int, std::string> parseOrientationMessage(std::span<const std::uint8_t> msg) {
  if (msg.size() != kOrientationMessageSize)
    return std::unexpected("size " + std::to_string(msg.size()) + ", want " +
                           std::to_string(kOrientationMessageSize));
  for (const Word& w : kFixed)
    if (std::uint32_t got = wordAt(msg, w.offset); got != w.value)
      return wrongWord(w.offset, got, hex(w.value));
  for (std::size_t off = 0; off < msg.size(); off += 4) {
    if (isLaidOut(off)) continue;
    if (std::uint32_t got = wordAt(msg, off); got != 0) return wrongWord(off, got, "0");
  }
  std::uint32_t o = wordAt(msg, kOrientationOffset);
  if (o != 1 && o != 4)
    return std::unexpected("orientation " + std::to_string(o) + " is neither 1 nor 4");
  return static_cast<int>(o);
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace base
