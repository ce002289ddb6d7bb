// A way for another thread to have a function run on the UI thread.
//
// The notifier lives on the UI thread; the signal it hands out may be called
// from any thread, any number of times, and may outlive it: once the notifier
// is gone a signal does nothing, and a call already queued is dropped. A
// thread that is left to finish on its own (or never finish) can therefore
// hold a signal without anything dangling.
#pragma once

#include <functional>
#include <memory>

namespace quellix {

class UiThreadNotifier {
public:
    // `callback` runs on the UI thread, once for each signal, in order.
    explicit UiThreadNotifier(std::function<void()> callback);
    ~UiThreadNotifier();
    UiThreadNotifier(const UiThreadNotifier&) = delete;
    UiThreadNotifier& operator=(const UiThreadNotifier&) = delete;

    // Thread-safe; queues one run of the callback.
    std::function<void()> Signal() const;

private:
    struct Link;
    std::shared_ptr<Link> m_link;
};

}  // namespace quellix
