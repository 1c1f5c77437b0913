// The frame record reader on arbitrary stream bytes: records come out whole, each of the length
// its header gave, and the reader stops at a damaged or cut record instead of allocating or
// reading past it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/frame_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fflush(f);
  std::rewind(f);
  std::size_t consumed = 0;
  {
    base::RecordReader reader(fileno(f));
    while (auto record = reader.next()) {
      if (record->empty() || record->size() > base::kMaxFrameBytes) std::abort();
      consumed += 4 + record->size();
      if (consumed > size) std::abort();
    }
  }
  std::fclose(f);
  return 0;
}
