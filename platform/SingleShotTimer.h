// Runs a function once on the UI thread after a delay, unless the timer is
// destroyed first.
#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace quellix {

class SingleShotTimer {
public:
    SingleShotTimer(int delayMs, std::function<void()> callback);
    ~SingleShotTimer();
    SingleShotTimer(const SingleShotTimer&) = delete;
    SingleShotTimer& operator=(const SingleShotTimer&) = delete;

private:
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace quellix
