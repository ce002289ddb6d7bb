// Finding a program's window on the X screen from outside, and giving it the
// keyboard.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/XConnection.h"

namespace quellix::bench {

struct ProgramWindow {
    unsigned long id = 0;
    ScreenRect area;  // the client area, on the screen
};

// The largest viewable top-level window of process `pid` (by its _NET_WM_PID)
// titled `title` (any title when empty), once there is one; nothing when
// `timeout` passes first. Asks the server every millisecond.
std::optional<ProgramWindow> WaitForWindowOf(XConnection& x, pid_t pid,
                                             std::chrono::milliseconds timeout,
                                             const std::string& title = {});

// Moves `window`'s top-left corner to (x, y) on the screen, as a window
// manager would; returns once the server has done it.
void MoveWindow(XConnection& x, const ProgramWindow& window, int left, int top);

// Gives `window` the keyboard, as a click or a window manager would.
void FocusWindow(XConnection& x, const ProgramWindow& window);

}  // namespace quellix::bench
