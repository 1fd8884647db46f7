/*
 * Encodes a text into a grid of modules with libqrencode and draws that grid as SVG text. qr_svg
 * starts with qr_encode and passes on its empty result, so a failed encoding gives no partial
 * document. Neither function keeps state between calls.
 */
#include "qr_code.h"

#include <qrencode.h>

#include <memory>

namespace zelvo::host {

namespace {
constexpr int kQuietZone = 4;  // modules of white around the code, as readers expect
}

std::optional<QrMatrix> qr_encode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // QRcode_encodeData takes a length, so the text needs no terminating zero.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return std::nullopt;
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // libqrencode stores several flags in each module byte; only the lowest bit means dark, so the
  // others are masked off.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

std::optional<std::string> qr_svg(std::string_view text, int scale) {
  const auto matrix = qr_encode(text);
  if (!matrix) return std::nullopt;
  if (scale < 1) scale = 1;
  // A 21-module code gives side 29, so at scale 4 the image is 116 pixels wide over a 29-unit
  // viewBox.
  const int side = matrix->size + 2 * kQuietZone;
  const std::string pixels = std::to_string(side * scale);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + pixels + "\" height=\"" +
                    pixels + "\" viewBox=\"0 0 " + std::to_string(side) + " " +
                    std::to_string(side) + "\" shape-rendering=\"crispEdges\">";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  for (int y = 0; y < matrix->size; ++y) {
    for (int x = 0; x < matrix->size; ++x) {
      if (!matrix->at(x, y)) continue;
      // Each dark module is a closed unit square; module (0, 0) becomes M4 4h1v1h-1z.
      svg +=
          "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h1v1h-1z";
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace zelvo::host
