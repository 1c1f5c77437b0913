#include "capture/case_fold.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace lenstrap {

namespace {

struct Fold {
  char32_t from, to;
};
constexpr Fold kFolds[] = {
#include "capture/casefold_table.inc"
};

char32_t folded(char32_t c) {
  auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                             [](const Fold& f, char32_t v) { return f.from < v; });
  return it != std::end(kFolds) && it->from == c ? it->to : c;
}

}  // namespace

std::string caseFolded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    base::Decoded d = base::decodeAt(s, i, base::Malformed::subpart);
    if (d.wellFormed)
      base::appendUtf8(out, folded(d.value));
    else
      out.append(s.substr(i, d.length));
    i += d.length;
  }
  return out;
}

}  // namespace lenstrap
