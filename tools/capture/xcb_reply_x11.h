// What xcb hands out with malloc (replies, errors), owned until freed. Header-only.
#pragma once

#include <cstdlib>
#include <memory>

namespace lenstrap {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

template <class T>
Reply<T> own(T* p) {
  return Reply<T>(p);
}

}  // namespace lenstrap
