// QR codes of short texts (the phone-share URL), made with libqrencode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::host {

// The module grid of a QR code: `size` rows of `size` modules, row by row, true for dark.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Encodes `text` as 8-bit data at error-correction level M, in the smallest version that holds it.
// Empty when the text is empty or too long for any version.
std::optional<QrMatrix> qr_encode(std::string_view text);

// The code as a standalone SVG document: a white square with a 4-module quiet zone and one path
// of dark 1×1 modules, `scale` user units per module. Empty when qr_encode fails.
std::optional<std::string> qr_svg(std::string_view text, int scale = 4);

}  // namespace zelvo::host
