/*
 * Computes a start-up size from the window's frame and monitor, then applies it through the shell.
 */
#include "window_fit.h"

#include <algorithm>

namespace zelvo::host {

WindowFit fit_window(Size outer, Size inner, Size monitor) {
  const int frame_w = std::max(0, outer.width - inner.width);
  const int frame_h = std::max(0, outer.height - inner.height);
  // Width only shrinks, but height may grow: outer 1200 × 800, inner 1190 × 760 on 1920 × 1080
  // gives an inner size of 1190 × 940.
  const int target_w = std::min(std::max(0, monitor.width - 40), outer.width);
  const int target_h = std::min(std::max(0, monitor.height - 80), 980);
  return {Size{360, 500}, Size{std::max(0, target_w - frame_w), std::max(0, target_h - frame_h)}};
}

void fit_window(WindowShell& shell) {
  const auto outer = shell.outer_size();
  const auto inner = shell.inner_size();
  const auto monitor = shell.monitor_size();
  if (!outer || !inner || !monitor) return;
  const WindowFit fit = fit_window(*outer, *inner, *monitor);
  shell.set_minimum_inner_size(fit.minimum_inner);
  shell.set_inner_size(fit.inner);
  // Centred last, because the position depends on the new size.
  shell.center();
}

}  // namespace zelvo::host
