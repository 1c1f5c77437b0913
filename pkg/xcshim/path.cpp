/*
 * Works on paths as text: cleanPath does it in one left-to-right pass, and joinPath and dirName
 * hand it what they have glued or cut. As dirName cuts before it cleans, a trailing separator
 * counts, and "." or ".." is split off like another name.
 */
#include "xcshim/path.h"

namespace xcshim {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] can no longer be backtracked over by ".."
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    auto endOfElem = [&](size_t i) { return i == n || path[i] == '/'; };
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && endOfElem(r + 1)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && endOfElem(r + 2)) {
      r += 2;
      // Drops the last element with its separator: "a/b" followed by ".." is cut at index 1,
      // leaving "a". At the root, "/" followed by ".." enters neither branch and stays "/".
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  return any ? cleanPath(joined) : std::string();
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view()
                                                   : path.substr(0, slash + 1));
}

}  // namespace xcshim
