// Watches a rectangle of the X screen from a thread of its own, on its own X
// connection, for the first change after it was armed. Xlib stays out of the
// header: its macros clash with Qt's names.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace quellix::bench {

class ScreenWatcher {
public:
    using Clock = std::chrono::steady_clock;

    ScreenWatcher(int x, int y, int width, int height);
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    // Takes the current pixels as the baseline; returns once they are taken.
    void Arm();
    // True once the pixels differed from the baseline; `at` is when that was seen.
    bool Changed(Clock::time_point& at) const;

private:
    void Run();

    const int m_x, m_y, m_width, m_height;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_baselineTaken{false};
    std::atomic<Clock::rep> m_changedAt{0};
    std::thread m_thread;
};

}  // namespace quellix::bench
