// The reader of idb's `ui describe-all` output and the normalising of its frames, on any bytes:
// whatever it accepts becomes a tree whose JSON can be written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vistrel/input/ui_tree.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  auto elements = parseUiElements(output);
  if (!elements) return 0;
  (void)uiJson(uiTree(std::move(*elements), 393, 852)).dump();
  return 0;
}
