#include "vistrel/access/secret.h"

#include <array>
#include <cstddef>
#include <span>

#include "vistrel/access/system_random.h"

namespace vistrel {

namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string base64url(std::span<const std::byte> bytes) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (std::byte b : bytes) {
    acc = (acc << 8) | std::to_integer<unsigned>(b);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
  return out;
}

}  // namespace

bool validSecret(std::string_view secret) {
  if (secret.empty()) return false;
  for (char c : secret)
    if (!unreserved(c)) return false;
  return true;
}

base::Result<std::string> randomSecret() {
  std::array<std::byte, 16> bytes{};
  if (auto r = systemRandom(bytes); !r) return std::unexpected(r.error());
  return base64url(bytes);
}

bool sameSecret(std::string_view given, std::string_view secret) {
  // Every byte of the secret is visited whatever `given` holds, and no branch depends on the
  // bytes, so the time tells nothing of how much of a guess was right.
  volatile unsigned diff = given.size() == secret.size() ? 0u : 1u;
  const std::size_t n = given.size();
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g = n == 0 ? 0 : static_cast<unsigned char>(given[i % n]);
    diff = diff | (g ^ static_cast<unsigned char>(secret[i]));
  }
  return diff == 0 && !secret.empty();
}

}  // namespace vistrel
