// The program's command line:
//   quellix [--level N] [--seed N] [--edges clamp|wrap] [FILE]
//   quellix --output OUT [--level N] [--seed N] [--edges clamp|wrap] FILE
//   quellix --output-dir DIR [--level N] [--seed N] [--edges clamp|wrap] FILE...
// plus --help and --version. Parsed before any application object exists, so
// that help, version, usage errors and rendering without a window never need
// a display. Qt's own options (-platform, -style, ...) are let through for
// the window, where QApplication reads them as it always does.
#pragma once

#include <string>

#include "app/StartOptions.h"

namespace quellix {

struct Invocation {
    enum class Action {
        OpenWindow,   // `window` says how
        RenderFiles,  // `render` says what
        ShowHelp,     // print `text` on standard output, status 0
        ShowVersion,  // the same
        UsageError,   // print `text` on standard error, status 2
    };
    Action action = Action::OpenWindow;
    WindowOptions window;
    RenderOptions render;
    std::string text;
};

// Without arguments: the window with its defaults, nothing read.
Invocation ParseCommandLine(int argc, const char* const* argv);

// The exit status of a usage error, and of a run that could not do what it
// was asked (a picture not written, no window to be had).
inline constexpr int kUsageErrorStatus = 2;
inline constexpr int kFailureStatus = 1;

}  // namespace quellix
