// What the program does once a window is asked for, behind one entry point
// that a module of its own (quellix-window.so) gives: main loads the module
// only then, so that rendering to files loads neither the toolkit's GUI
// libraries nor the GL driver.
#pragma once

#include "app/StartOptions.h"

namespace quellix {

// The entry point's name in the module, and its type.
inline constexpr char kWindowEntryPoint[] = "QuellixRunWindow";
using WindowEntryPoint = int(int argc, char** argv, const WindowOptions& options);

}  // namespace quellix

// Shows the window for `options` until it is closed: the program's status.
extern "C" int QuellixRunWindow(int argc, char** argv, const quellix::WindowOptions& options);
