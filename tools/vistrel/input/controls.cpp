#include "vistrel/input/controls.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/text.h"

namespace vistrel {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 9> kKeys{{
    {"return", 40},
    {"delete", 42},
    {"tab", 43},
    {"escape", 41},
    {"up", 82},
    {"down", 81},
    {"left", 80},
    {"right", 79},
    {"space", 44},
}};

// Buttons whose idb name is not the client's name in upper case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kButtonNames{{
    {"side", "SIDE_BUTTON"},
}};

bool schemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool schemeChar(char c) {
  return schemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// C0 controls, DEL, and the C1 controls U+0080–U+009F, which UTF-8 writes as C2 80–C2 9F.
bool hasControl(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool absolute(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return false;
  if (!schemeStart(url[0])) return false;
  for (char c : url.substr(0, colon))
    if (!schemeChar(c)) return false;
  return true;
}

}  // namespace

std::optional<int> hidKeyCode(std::string_view name) {
  for (const auto& [key, code] : kKeys)
    if (key == name) return code;
  return std::nullopt;
}

std::string keyNames() {
  std::string out;
  for (const auto& [key, code] : kKeys) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

std::vector<std::string> keyNameList() {
  std::vector<std::string> out;
  for (const auto& [key, code] : kKeys) out.emplace_back(key);
  return out;
}

std::string idbButtonName(std::string_view name) {
  const std::string lowered = base::lower(name);
  for (const auto& [client, idb] : kButtonNames)
    if (client == lowered) return std::string(idb);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::optional<std::string> urlProblem(std::string_view url) {
  if (url.size() > kMaxUrlBytes)
    return fmt::format("url too long: {} bytes, at most {}", url.size(), kMaxUrlBytes);
  if (hasControl(url)) return "url contains a control character";
  if (!absolute(url)) return "url must be absolute (scheme:...)";
  return std::nullopt;
}

bool validAppearance(std::string_view mode) { return mode == "light" || mode == "dark"; }

}  // namespace vistrel
