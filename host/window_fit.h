// Fitting the main window to its monitor at start-up (pure arithmetic, physical pixels).
#pragma once

#include "window_shell.h"

namespace zelvo::host {

struct WindowFit {
  Size minimum_inner;  // always 360 × 500
  Size inner;          // the inner size to set
};

// outer/inner: the window's current sizes; monitor: the size of the monitor it is on.
// The outer size becomes at most (monitor − 40) wide and min(monitor − 80, 980) high.
WindowFit fit_window(Size outer, Size inner, Size monitor);

// Runs the fitting step against the shell; does nothing when a size or the monitor is unknown,
// and ignores failures of the window operations.
void fit_window(WindowShell& shell);

}  // namespace zelvo::host
