// encodeFrame on damaged JPEG bytes: every preset's path (pass-through, scaling, re-encoding)
// must either give a frame or drop it, never fault. The first byte chooses the setting.
#include <cstdint>
#include <memory>
#include <string>

#include "vistrel/frames/encode.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const streamCfg cfgs[] = {{30, 0, 0}, {15, 64, 60}, {10, 16, 40}, {5, 0, 90}};
  const streamCfg& cfg = cfgs[data[0] % 4];
  auto jpeg =
      std::make_shared<const std::string>(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)encodeFrame(jpeg, cfg);
  return 0;
}
