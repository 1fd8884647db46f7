// QR codes of the share URL: the module grid a reader needs and the SVG drawn from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "qr_code.h"

namespace zelvo::host {
namespace {

const std::string kShareUrl =
    "http://192.168.100.200:47832/#token="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A finder pattern: a dark 7×7 ring, a light ring inside it and a dark 3×3 centre.
bool finder_at(const QrMatrix& m, int left, int top) {
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      if (m.at(left + x, top + y) != (ring || centre)) return false;
    }
  }
  return true;
}

TEST(QrCode, ShareUrlHasAValidGridWithFinderPatterns) {
  const auto m = qr_encode(kShareUrl);
  ASSERT_TRUE(m);
  // Sizes are 21 + 4 per version step; a 100-byte URL needs more than version 1.
  EXPECT_EQ((m->size - 21) % 4, 0);
  EXPECT_GT(m->size, 21);
  EXPECT_EQ(m->dark.size(), static_cast<std::size_t>(m->size * m->size));
  EXPECT_TRUE(finder_at(*m, 0, 0));
  EXPECT_TRUE(finder_at(*m, m->size - 7, 0));
  EXPECT_TRUE(finder_at(*m, 0, m->size - 7));
  EXPECT_FALSE(finder_at(*m, m->size - 7, m->size - 7));
  // Different texts give different codes.
  EXPECT_NE(qr_encode(kShareUrl + "0")->dark, m->dark);
}

TEST(QrCode, EmptyOrOversizedTextHasNoCode) {
  EXPECT_FALSE(qr_encode(""));
  EXPECT_FALSE(qr_encode(std::string(3000, 'a')));  // beyond version 40 at level M
  EXPECT_FALSE(qr_svg(""));
}

TEST(QrCode, SvgDrawsExactlyTheDarkModulesInsideTheQuietZone) {
  const auto m = qr_encode(kShareUrl);
  const auto svg = qr_svg(kShareUrl, 5);
  ASSERT_TRUE(m && svg);
  const int side = m->size + 8;
  const std::string pixels = std::to_string(side * 5);
  EXPECT_NE(svg->find("width=\"" + pixels + "\" height=\"" + pixels + "\""), std::string::npos);
  EXPECT_NE(svg->find("viewBox=\"0 0 " + std::to_string(side) + " " + std::to_string(side) + "\""),
            std::string::npos);

  QrMatrix drawn{m->size, std::vector<bool>(m->dark.size())};
  const std::regex module(R"(M(\d+) (\d+)h1v1h-1z)");
  int count = 0;
  for (auto it = std::sregex_iterator(svg->begin(), svg->end(), module);
       it != std::sregex_iterator(); ++it, ++count) {
    const int x = std::stoi((*it)[1]) - 4, y = std::stoi((*it)[2]) - 4;
    ASSERT_TRUE(x >= 0 && y >= 0 && x < m->size && y < m->size) << it->str();
    drawn.dark[static_cast<std::size_t>(y) * m->size + x] = true;
  }
  EXPECT_EQ(drawn.dark, m->dark);
  EXPECT_EQ(count, std::count(m->dark.begin(), m->dark.end(), true));
}

}  // namespace
}  // namespace zelvo::host
