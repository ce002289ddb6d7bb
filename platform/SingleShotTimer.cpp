/*
 * Wraps a QTimer started in the constructor; destroying the object deletes the timer, and a
 * callback still pending never runs.
 */
#include "platform/SingleShotTimer.h"

#include <QTimer>
#include <utility>

namespace quellix {

SingleShotTimer::SingleShotTimer(int delayMs, std::function<void()> callback)
    : m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, std::move(callback));
    m_timer->start(delayMs);
}

SingleShotTimer::~SingleShotTimer() = default;

}  // namespace quellix
