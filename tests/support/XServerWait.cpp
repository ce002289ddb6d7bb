// Apart from the toolkit's headers: Xlib's macros clash with them.
#include "support/XServerWait.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace quellix::test {

// Tries to connect until the X server answers and leaves the open connection in m_display for the
// destructor to close; if every attempt fails, m_display stays null and no error is raised.
XServerHold::XServerHold() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An unset platform still counts as X when DISPLAY is set, whereas "offscreen" returns at once
    // without waiting.
    if (std::getenv("DISPLAY") == nullptr ||
        (platform != nullptr && std::string_view(platform) != "xcb"))
        return;
    for (int attempt = 1; attempt <= 50; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            m_display = display;
            if (attempt > 1) std::fprintf(stderr, "X server answered at attempt %d\n", attempt);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

XServerHold::~XServerHold() {
    // Null after a skipped or failed connection, which XCloseDisplay must not receive.
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

}  // namespace quellix::test
