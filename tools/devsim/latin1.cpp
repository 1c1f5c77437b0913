#include "devsim/latin1.h"

#include "base/utf8.h"

namespace devsim {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string toLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    base::Decoded d = base::decodeAt(utf8, i, base::Malformed::subpart);
    i += d.length;
    if (d.wellFormed && d.value <= 0xFF) {
      out.push_back(static_cast<char>(d.value));
      continue;
    }
    out.push_back('?');
    while (i < utf8.size() && continuation(utf8[i])) ++i;
  }
  return out;
}

}  // namespace devsim
