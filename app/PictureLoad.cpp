#include "app/PictureLoad.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/DisplayName.h"
#include "platform/ProgressWindow.h"
#include "platform/SingleShotTimer.h"
#include "platform/UiThreadNotifier.h"

namespace quellix {
namespace {

// The reading thread asks the UI thread to show its progress at most this often.
constexpr std::chrono::milliseconds kProgressInterval{50};

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

// What the UI thread and the reading thread share; whichever lets go last frees it.
struct PictureLoad::Shared {
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // Written before the thread starts, only called afterwards (it is thread-safe).
    std::function<void()> signal;

    std::mutex mutex;
    std::optional<BmpRead> result;  // set once, by the reading thread
};

PictureLoad::PictureLoad(CWnd* parent, std::filesystem::path path, PreadvFunction reader,
                         std::function<void(BmpRead)> finished)
    : m_parent(parent),
      m_name(DisplayName(path.filename())),
      m_finished(std::move(finished)),
      m_shared(std::make_shared<Shared>()) {
    m_notifier = std::make_unique<UiThreadNotifier>([this] { OnSignal(); });
    m_shared->signal = m_notifier->Signal();
    m_progressDelay =
        std::make_unique<SingleShotTimer>(kProgressDelayMs, [this] { ShowProgress(); });
    try {
        std::thread(Read, m_shared, path, reader).detach();
    } catch (const std::system_error&) {
        // No thread to be had: read here. The window waits, but the outcome is the same.
        Read(m_shared, path, reader);
    }
}

void PictureLoad::Read(const std::shared_ptr<Shared>& shared, const std::filesystem::path& path,
                       const PreadvFunction& reader) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSignal = Clock::now();
    BmpReadObserver observer;
    observer.cancelled = [&shared] { return shared->cancelled.load(); };
    observer.progress = [&](std::uint64_t done, std::uint64_t total) {
        shared->done = done;
        shared->total = total;
        if (Clock::now() - lastSignal < kProgressInterval) return;
        lastSignal = Clock::now();
        shared->signal();
    };
    BmpRead read = ReadBmpFile(path, reader, observer);
    {
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(read);
    }
    shared->signal();
}

PictureLoad::~PictureLoad() { Stop(); }

void PictureLoad::Cancel() { Stop(); }

void PictureLoad::Stop() {
    m_pending = false;
    // The reading thread stops at its next piece; if its read never returns,
    // it is simply no longer listened to.
    m_shared->cancelled = true;
    m_notifier.reset();
    m_progressDelay.reset();
    m_progress.reset();
}

void PictureLoad::OnSignal() {
    if (!m_pending) return;
    std::optional<BmpRead> result;
    {
        const std::lock_guard lock(m_shared->mutex);
        result.swap(m_shared->result);
    }
    if (!result) {
        UpdateProgress();
        return;
    }
    Stop();
    // Last: whoever hears the outcome may start another load in its place,
    // which destroys this object.
    const auto finished = std::move(m_finished);
    finished(std::move(*result));
}

void PictureLoad::ShowProgress() {
    if (!m_pending || m_progress) return;
    m_progress = std::make_unique<ProgressWindow>(m_parent, "Load BMP", [this] { Cancel(); });
    UpdateProgress();
}

void PictureLoad::UpdateProgress() {
    if (!m_progress) return;
    const std::uint64_t done = m_shared->done;
    const std::uint64_t total = m_shared->total;
    std::string text = "Reading " + m_name;
    if (total > 0) text += ": " + Megabytes(done) + " of " + Megabytes(total) + " MB";
    m_progress->SetProgress(text, done, total);
}

}  // namespace quellix
