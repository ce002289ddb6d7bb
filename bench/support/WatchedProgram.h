// A program of a benchmark that is watched on the X screen, the real one or
// its floor: started, its window found and moved, its view read back, and
// waited for until it shows the file's picture steadily.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScreenGrab.h"
#include "support/XConnection.h"
#include "support/XWindows.h"

namespace quellix::bench {

class WatchedProgram {
public:
    // `floor`: a floor program, whose whole window is its view; the real
    // one's view is the main dialog's.
    WatchedProgram(XConnection& x, const std::vector<std::string>& arguments, bool floor);

    // Waits for its window, puts it at (left, 0) and waits until the view
    // shows the file's picture (not the built-in one the program shows
    // first) steadily. False when it does not.
    bool Show(int left);

    const ScreenRect& View() const { return m_grab->Area(); }

protected:
    XConnection& m_x;
    const bool m_floor;
    ChildProcess m_program;
    std::optional<ProgramWindow> m_window;
    std::unique_ptr<ScreenGrab> m_grab;
};

}  // namespace quellix::bench
