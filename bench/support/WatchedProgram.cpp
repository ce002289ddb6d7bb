/*
 * Starts a program, finds its window by process id, moves it and polls its view until a loaded
 * picture holds still; View() needs the grab that Show makes.
 */
#include "support/WatchedProgram.h"

#include <chrono>

#include "support/MainDialogGeometry.h"
#include "support/ScreenLooks.h"

namespace quellix::bench {

using namespace std::chrono_literals;

WatchedProgram::WatchedProgram(XConnection& x, const std::vector<std::string>& arguments,
                               bool floor)
    : m_x(x), m_floor(floor), m_program(arguments) {}

bool WatchedProgram::Show(int left) {
    const auto window = WaitForWindowOf(m_x, m_program.Pid(), 60s, m_floor ? "" : "Quellix");
    if (!window) return false;
    MoveWindow(m_x, *window, left, 0);
    // Looked up again because the first result holds the area from before the move, and the grab
    // reads fixed screen coordinates.
    m_window = WaitForWindowOf(m_x, m_program.Pid(), 10s, m_floor ? "" : "Quellix");
    if (!m_window) return false;
    m_grab = std::make_unique<ScreenGrab>(
        m_x, m_floor ? m_window->area : MainDialogView(m_window->area));
    if (!m_grab->Valid()) return false;
    const int width = m_grab->Area().width;
    const int height = m_grab->Area().height;
    const PhotographOnScreen photograph(width, height, m_grab->Stride(), WindowColour());
    // A bare background is unlike the photograph too, so more than 64 sampled colours are also
    // required.
    const auto showsFile = [&](Pixels pixels) {
        return !photograph.ShowsIt(pixels) && HasColours(pixels, m_grab->Stride(), width, height);
    };
    return WaitUntilSteady(*m_grab, showsFile, 1s, 300s);
}

}  // namespace quellix::bench
