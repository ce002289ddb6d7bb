// Where the main dialog's parts lie on the screen, from its template and the
// dialog font of this machine, at scale 1 (as under Xvfb): what a benchmark
// watching the real program needs to know where to look. A QGuiApplication
// must exist (the font's metrics).
#pragma once

#include "support/XConnection.h"

namespace quellix::bench {

// The dialog's client area, in pixels, placed at (0, 0).
ScreenRect MainDialogClientSize();

// The view (control 1001) of a dialog whose client area is `client`.
ScreenRect MainDialogView(const ScreenRect& client);

}  // namespace quellix::bench
