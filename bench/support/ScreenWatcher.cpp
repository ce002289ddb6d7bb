/*
 * Grabs the rectangle over and over on a thread of its own and compares the bytes with a baseline.
 * The atomics carry the hand-over: Arm asks for a baseline and waits until the thread has taken
 * it, the thread disarms itself at the first difference, and Changed reads the cleared m_armed as
 * the result.
 */
#include "support/ScreenWatcher.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace quellix::bench {
namespace {

std::vector<char> Grab(Display* display, int x, int y, int width, int height) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<char> bytes;
    if (image) {
        bytes.assign(image->data, image->data + image->bytes_per_line * image->height);
        XDestroyImage(image);
    }
    return bytes;
}

}  // namespace

ScreenWatcher::ScreenWatcher(int x, int y, int width, int height)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_thread([this] { Run(); }) {}

ScreenWatcher::~ScreenWatcher() {
    m_stop = true;
    m_thread.join();
}

void ScreenWatcher::Arm() {
    // Cleared before m_armed is set: the other way round, the thread could compare the screen with
    // the baseline of an earlier round.
    m_baselineTaken = false;
    m_armed = true;
    while (!m_baselineTaken) std::this_thread::yield();
}

bool ScreenWatcher::Changed(Clock::time_point& at) const {
    if (m_armed) return false;
    at = Clock::time_point(Clock::duration(m_changedAt.load()));
    return true;
}

void ScreenWatcher::Run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    std::vector<char> baseline;
    while (!m_stop) {
        if (!m_armed) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (!m_baselineTaken) {
            baseline = Grab(display, m_x, m_y, m_width, m_height);
            m_baselineTaken = true;
            continue;
        }
        if (Grab(display, m_x, m_y, m_width, m_height) != baseline) {
            // Stored before m_armed drops, because Changed reads m_changedAt as soon as it sees
            // m_armed false.
            m_changedAt = Clock::now().time_since_epoch().count();
            m_armed = false;
        }
    }
    XCloseDisplay(display);
}

}  // namespace quellix::bench
