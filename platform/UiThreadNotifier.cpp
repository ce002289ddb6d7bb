#include "platform/UiThreadNotifier.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>
#include <utility>

namespace quellix {

// Shared by the notifier and every signal. `callback` is set and cleared on
// the UI thread only; `armed` tells signalling threads whether posting to the
// application is still allowed (the notifier, and so the application, are
// alive while it is set).
struct UiThreadNotifier::Link {
    std::mutex mutex;
    bool armed = true;
    std::function<void()> callback;
};

UiThreadNotifier::UiThreadNotifier(std::function<void()> callback)
    : m_link(std::make_shared<Link>()) {
    m_link->callback = std::move(callback);
}

UiThreadNotifier::~UiThreadNotifier() {
    const std::lock_guard lock(m_link->mutex);
    m_link->armed = false;
    m_link->callback = nullptr;
}

std::function<void()> UiThreadNotifier::Signal() const {
    return [link = m_link] {
        const std::lock_guard lock(link->mutex);
        if (!link->armed) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [link] {
                // On the UI thread: the notifier may have gone since the post.
                std::function<void()> callback;
                {
                    const std::lock_guard uiLock(link->mutex);
                    callback = link->callback;
                }
                if (callback) callback();
            },
            Qt::QueuedConnection);
    };
}

}  // namespace quellix
