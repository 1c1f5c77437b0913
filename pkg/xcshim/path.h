// Lexical path helpers: cleaning, joining, and the directory and last element of a path, all on
// "/"-separated text. Pure functions of their text; they never touch the file system. Callable
// from any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/base_name.h"

namespace xcshim {

// The shortest equivalent path: repeated separators, "." elements and resolvable ".." elements
// removed, no trailing separator (except for "/" itself); "" becomes ".".
std::string cleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string joinPath(std::initializer_list<std::string_view> elems);

// Everything but the last element, cleaned ("/a/b/" → "/a/b", "a" → ".").
std::string dirName(std::string_view path);

// The last element, trailing separators ignored ("/a/b/" → "b", "/" → "/", "" → ".").
using base::baseName;

}  // namespace xcshim
