#include "app/BackgroundWork.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ProgressWindow.h"
#include "platform/SingleShotTimer.h"
#include "platform/UiThreadNotifier.h"

namespace quellix {
namespace {

// The work asks the UI thread to show its progress at most this often.
constexpr std::chrono::milliseconds kProgressInterval{50};

}  // namespace

// What the UI thread and the working thread share; whichever lets go last frees it.
struct BackgroundWork::Shared {
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // Written before the thread starts, only called afterwards (it is thread-safe).
    std::function<void()> signal;

    std::mutex mutex;
    bool ended = false;  // set once, by the working thread, after the work's result
};

BackgroundWork::BackgroundWork(
    CWnd* parent, std::string title,
    std::function<std::string(std::uint64_t done, std::uint64_t total)> describe,
    std::function<void(const WorkProgress&)> work, std::function<void()> finished)
    : m_parent(parent),
      m_title(std::move(title)),
      m_describe(std::move(describe)),
      m_finished(std::move(finished)),
      m_shared(std::make_shared<Shared>()) {
    m_notifier = std::make_unique<UiThreadNotifier>([this] { OnSignal(); });
    m_shared->signal = m_notifier->Signal();
    m_progressDelay =
        std::make_unique<SingleShotTimer>(kProgressDelayMs, [this] { ShowProgress(); });
    auto run = [shared = m_shared, work = std::move(work)] {
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastSignal = Clock::now();
        WorkProgress progress;
        progress.cancelled = [&shared] { return shared->cancelled.load(); };
        progress.report = [&](std::uint64_t done, std::uint64_t total) {
            shared->done = done;
            shared->total = total;
            if (Clock::now() - lastSignal < kProgressInterval) return;
            lastSignal = Clock::now();
            shared->signal();
        };
        work(progress);
        {
            const std::lock_guard lock(shared->mutex);
            shared->ended = true;
        }
        shared->signal();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // No thread to be had: work here. The window waits, but the outcome is the same.
        run();
    }
}

BackgroundWork::~BackgroundWork() { Stop(); }

void BackgroundWork::Cancel() { Stop(); }

void BackgroundWork::Stop() {
    m_pending = false;
    // The thread hears it at its next step; if it is stuck for good, it is
    // simply no longer listened to.
    m_shared->cancelled = true;
    m_notifier.reset();
    m_progressDelay.reset();
    m_progress.reset();
}

void BackgroundWork::OnSignal() {
    if (!m_pending) return;
    bool ended = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        ended = m_shared->ended;
    }
    if (!ended) {
        UpdateProgress();
        return;
    }
    Stop();
    // Last: whoever hears the outcome may start other work in its place,
    // which destroys this object.
    const auto finished = std::move(m_finished);
    finished();
}

void BackgroundWork::ShowProgress() {
    if (!m_pending || m_progress) return;
    m_progress = std::make_unique<ProgressWindow>(m_parent, m_title, [this] { Cancel(); });
    UpdateProgress();
}

void BackgroundWork::UpdateProgress() {
    if (!m_progress) return;
    const std::uint64_t done = m_shared->done;
    const std::uint64_t total = m_shared->total;
    m_progress->SetProgress(m_describe(done, total), done, total);
}

}  // namespace quellix
