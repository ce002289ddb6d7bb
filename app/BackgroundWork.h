// A long piece of work off the UI thread: reading a picture, saving or
// copying the displaced one.
//
// The work runs on a thread of its own, so that the window keeps painting and
// answering meanwhile; the UI thread hears the outcome once, through
// `finished`. Work still running after half a second shows a progress window
// with Cancel, which the work hears through WorkProgress::cancelled.
//
// The thread shares nothing with this object but a block of state they both
// own, so the object can go at any time: destroying it (or Cancel) abandons
// the work without waiting for it. The thread finishes on its own, or, if it
// is stuck for good (a read that never returns), stays blocked until the
// process ends; either way nothing it touches has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class CWnd;

namespace quellix {

class ProgressWindow;
class SingleShotTimer;
class UiThreadNotifier;

// What the work tells and hears while it runs, on its own thread.
struct WorkProgress {
    // How far it has come, of how much (in any unit the work counts in).
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
    // True once the user cancelled or the work was abandoned: stop soon.
    std::function<bool()> cancelled;
};

class BackgroundWork {
public:
    // How long work runs before the progress window shows.
    static constexpr int kProgressDelayMs = 500;

    // Starts `work` on a thread of its own; `finished` runs on the UI thread
    // once it has ended, unless it was cancelled or abandoned first. The
    // progress window opens over `parent`, titled `title`, its text
    // `describe(done, total)`.
    BackgroundWork(CWnd* parent, std::string title,
                   std::function<std::string(std::uint64_t done, std::uint64_t total)> describe,
                   std::function<void(const WorkProgress&)> work, std::function<void()> finished);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // True until the outcome has been handed over or the work was cancelled.
    bool IsPending() const { return m_pending; }
    // Stops waiting for the work: nothing is handed over.
    void Cancel();
    // The progress window while it is up, else null (for tests).
    ProgressWindow* Progress() const { return m_progress.get(); }

private:
    struct Shared;

    void OnSignal();
    void ShowProgress();
    void UpdateProgress();
    void Stop();

    CWnd* m_parent;
    std::string m_title;
    std::function<std::string(std::uint64_t, std::uint64_t)> m_describe;
    std::function<void()> m_finished;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<UiThreadNotifier> m_notifier;
    std::unique_ptr<SingleShotTimer> m_progressDelay;
    std::unique_ptr<ProgressWindow> m_progress;
    bool m_pending = true;
};

// The same with a result: `work` returns it on its thread, `finished` takes it
// on the UI thread.
template <class Result>
class BackgroundTask {
public:
    BackgroundTask(CWnd* parent, std::string title,
                   std::function<std::string(std::uint64_t done, std::uint64_t total)> describe,
                   std::function<Result(const WorkProgress&)> work,
                   std::function<void(Result)> finished)
        : m_result(std::make_shared<std::optional<Result>>()),
          m_work(
              parent, std::move(title), std::move(describe),
              // The thread owns the result's block too: it outlives an abandoned task.
              [result = m_result, work = std::move(work)](const WorkProgress& progress) {
                  *result = work(progress);
              },
              [result = m_result, finished = std::move(finished)] {
                  finished(std::move(**result));
              }) {}

    bool IsPending() const { return m_work.IsPending(); }
    void Cancel() { m_work.Cancel(); }
    ProgressWindow* Progress() const { return m_work.Progress(); }

private:
    std::shared_ptr<std::optional<Result>> m_result;
    BackgroundWork m_work;
};

}  // namespace quellix
