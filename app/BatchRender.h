// Rendering pictures to files without a window (--output, --output-dir).
//
// Each picture is read, displaced and written exactly as "Save Picture As..."
// writes it for the same file, level and seed: the same reader, pattern and
// export path, rendered on the CPU, with no GL and no toolkit at all. While
// one picture is rendered and encoded on every core, the next one is read,
// when memory allows two at once.
#pragma once

#include "app/StartOptions.h"

namespace quellix {

inline constexpr char kTerminalOutputRefusal[] =
    "a picture is not written to a terminal: send standard output to a file or a pipe";
inline constexpr char kTerminalInputRefusal[] =
    "-: standard input is a terminal, not a picture: send a file or a pipe to it";

// Renders every job; each failure is one line on standard error, as it
// happens. 0 when every file was written, kFailureStatus otherwise. Before
// anything is read, a terminal in place of a picture and an output that is
// one of the inputs are refused, and nothing is written.
int RenderFiles(const RenderOptions& options);

}  // namespace quellix
