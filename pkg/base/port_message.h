// The orientation message, the contract between a viewer that turns a simulator device and the
// device's "PurpleWorkspacePort": 108 bytes, 32-bit words in the machine's byte order, laid out
// as a Mach message header (a copied send right to the remote port, no reply port, id 123) and a
// fixed body carrying the orientation code. vistrel writes it (to CoreSimulator's port on macOS,
// to the stand-in device's socket elsewhere); devsim's stand-in device reads it. On Linux the
// word at offset 8 (the remote port name) is whatever the sender put there. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace base {

inline constexpr std::size_t kOrientationMessageSize = 108;
using OrientationMessage = std::array<std::uint8_t, kOrientationMessageSize>;

// The message to `remotePort` carrying the code `o`, whatever its value; every byte not part of
// the layout is zero.
OrientationMessage orientationMessage(std::uint32_t remotePort, std::int32_t o);

// The orientation code (1 or 4) the message carries, or why it does not follow the layout
// ("word at 20 is 0x7c, want 0x7b").
std::expected<int, std::string> parseOrientationMessage(std::span<const std::uint8_t> msg);

// Lower-case hexadecimal of the bytes, as the stand-in device's message log keeps them.
std::string hexOf(std::span<const std::uint8_t> bytes);

}  // namespace base
