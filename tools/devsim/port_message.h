// The orientation message a viewer sends to a device's PurpleWorkspacePort: 108 bytes, 32-bit
// words in the machine's byte order, laid out as a Mach message header and a fixed body. On
// Linux the word at offset 8 (the remote port name) is whatever the sender put there.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace devsim {

inline constexpr std::size_t kOrientationMessageSize = 108;

// The orientation code (1 or 4) the message carries, or why it does not follow the layout.
std::expected<int, std::string> parseOrientationMessage(std::span<const std::uint8_t> msg);

// Lower-case hexadecimal of the bytes, for the message log.
std::string hexOf(std::span<const std::uint8_t> bytes);

}  // namespace devsim
