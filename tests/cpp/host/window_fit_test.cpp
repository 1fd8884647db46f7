#include <gtest/gtest.h>

#include "window_fit.h"

namespace zelvo::host {
namespace {

TEST(WindowFit, FitsTheOuterSizeIntoTheMonitor) {
  const struct {
    Size outer, inner, monitor, expected_inner;
  } cases[] = {
      // 1366 × 768 monitor, window with a 2 × 37 frame: outer 1326 × 688 at most.
      {{1282, 937}, {1280, 900}, {1366, 768}, {1280, 651}},
      {{1400, 937}, {1398, 900}, {1366, 768}, {1324, 651}},
      // Large monitor: the height is capped at 980 outer pixels, the width stays.
      {{1280, 900}, {1280, 900}, {2560, 1440}, {1280, 980}},
      // A monitor smaller than the margins gives 0, never a negative size.
      {{1280, 900}, {1280, 900}, {30, 60}, {0, 0}},
      // An inner size larger than the outer one (odd toolkits) counts as no frame.
      {{1000, 800}, {1100, 900}, {1920, 1080}, {1000, 980}},
  };
  for (const auto& c : cases) {
    const WindowFit fit = fit_window(c.outer, c.inner, c.monitor);
    EXPECT_EQ(fit.inner.width, c.expected_inner.width);
    EXPECT_EQ(fit.inner.height, c.expected_inner.height);
    EXPECT_EQ(fit.minimum_inner.width, 360);
    EXPECT_EQ(fit.minimum_inner.height, 500);
  }
}

}  // namespace
}  // namespace zelvo::host
