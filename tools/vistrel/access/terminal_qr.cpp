#include "vistrel/access/terminal_qr.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <string>

namespace vistrel {

namespace {

struct QrFree {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

// Black text on a white background: SGR 30 and 47, the colours every terminal has.
constexpr std::string_view kColours = "\x1b[30;47m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

base::Result<QrCode> encodeQr(std::string_view text) {
  const std::string s(text);
  errno = 0;
  // Version 0 lets the encoder choose the smallest; case-sensitive 8-bit data keeps the text as is.
  std::unique_ptr<QRcode, QrFree> q(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_M));
  if (!q) return base::sysFail("qr code of", "the address", errno ? errno : EINVAL);
  QrCode code;
  code.size = q->width;
  code.dark.resize(static_cast<std::size_t>(q->width) * q->width);
  for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (q->data[i] & 1) != 0;
  return code;
}

std::string drawQr(const QrCode& code) {
  const int side = code.size + 2 * kQrQuietZone;
  const auto dark = [&](int x, int y) {
    x -= kQrQuietZone;
    y -= kQrQuietZone;
    return x >= 0 && y >= 0 && x < code.size && y < code.size && code.at(x, y);
  };
  std::string out;
  for (int y = 0; y < side; y += 2) {
    out += kColours;
    for (int x = 0; x < side; ++x) {
      const bool top = dark(x, y), bottom = dark(x, y + 1);
      out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
    }
    out += kReset;
    out += '\n';
  }
  return out;
}

}  // namespace vistrel
