// Rendering pictures to files without a window (--output, --output-dir).
//
// Each picture is read, displaced and written exactly as "Save Picture As..."
// does for the same file, level and seed: the same reader, pattern, textures,
// shader and encoders, with a GL context that needs no display server (EGL on
// Mesa's surfaceless platform). No toolkit application or widget is made.
// While the one context draws a picture, other threads read and prepare the
// next ones and encode and write the ones before.
#pragma once

#include "app/StartOptions.h"

namespace quellix {

// The exit status when a picture could not be rendered or written.
inline constexpr int kRenderFailedStatus = 1;

// Renders every job; each failure is one line on standard error. 0 when
// every file was written, kRenderFailedStatus otherwise.
int RenderFiles(const RenderOptions& options);

}  // namespace quellix
