// glass_probe: reads length-prefixed JPEG records (4-byte big-endian length, then the JPEG) on
// standard input and prints, for each, the number lenstrap_painter painted into it (its 16
// bands read along the row at an eighth of the height), or -1 when the record does not decode.
// A full-size picture is decoded at an eighth of its size, so a probe keeps up with 60 full frames
// a second. For bench/glass_bench.mjs, which sets each number's arrival beside its paint.
//   build/bin/glass_probe < records
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Errors {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump{};
};

[[noreturn]] void onError(j_common_ptr c) {
  std::longjmp(static_cast<Errors*>(c->client_data)->jump, 1);
}

// The painter's number in `jpeg`, or -1. One decoder for the whole run.
int numberIn(jpeg_decompress_struct& d, Errors& e, const std::string& jpeg,
             std::vector<std::uint8_t>& row) {
  if (setjmp(e.jump) != 0) {
    jpeg_abort_decompress(&d);
    return -1;
  }
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1;
  d.scale_denom = d.image_width >= 1024 ? 8 : 2;  // a band stays several pixels wide
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const unsigned at = d.output_height / 8;
  row.resize(static_cast<std::size_t>(d.output_width) * 3);
  JSAMPROW p = row.data();
  while (d.output_scanline <= at) jpeg_read_scanlines(&d, &p, 1);
  // The painter's bands are a 16th of its width each, as the shown width is.
  const double band = d.output_width / 16.0;
  int n = 0;
  for (int b = 0; b < 16; ++b)
    n = n * 2 + (row[static_cast<std::size_t>((b + 0.5) * band) * 3] > 128 ? 1 : 0);
  jpeg_abort_decompress(&d);
  return n;
}

}  // namespace

int main() {
  Errors e;
  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = onError;
  e.mgr.emit_message = [](j_common_ptr, int) {};
  d.client_data = &e;
  jpeg_create_decompress(&d);
  std::string jpeg;
  std::vector<std::uint8_t> row;
  for (;;) {
    unsigned char len[4];
    if (std::fread(len, 1, 4, stdin) != 4) break;
    const std::size_t n = (std::size_t{len[0]} << 24) | (std::size_t{len[1]} << 16) |
                          (std::size_t{len[2]} << 8) | len[3];
    jpeg.resize(n);
    if (n > 0 && std::fread(jpeg.data(), 1, n, stdin) != n) break;
    std::printf("%d\n", numberIn(d, e, jpeg, row));
    std::fflush(stdout);
  }
  jpeg_destroy_decompress(&d);
  return 0;
}
