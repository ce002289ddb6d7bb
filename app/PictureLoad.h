// One picture file being read for Load BMP, off the UI thread.
//
// The file is read on a thread of its own, so that the window keeps painting
// and answering while a large file or a slow file system takes its time. The
// UI thread hears the outcome once, through `finished`; refusal texts come
// back with it, to be shown there, since message boxes belong to the UI
// thread. A read still running after half a second shows a progress window
// with Cancel.
//
// The reading thread shares nothing with this object but a block of state
// they both own, so the object can go at any time: destroying it (or Cancel)
// abandons the read without waiting for it. The thread finishes on its own,
// or, if its read never returns, stays blocked until the process ends;
// either way nothing it touches has gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "image/BmpLoader.h"
#include "seams/FileRead.h"

class CWnd;

namespace quellix {

class ProgressWindow;
class SingleShotTimer;
class UiThreadNotifier;

class PictureLoad {
public:
    // How long a read runs before the progress window shows.
    static constexpr int kProgressDelayMs = 500;

    // Starts reading `path` with `reader`; `finished` runs on the UI thread
    // once the read has ended, unless it was cancelled or abandoned first.
    // The progress window opens over `parent`.
    PictureLoad(CWnd* parent, std::filesystem::path path, PreadvFunction reader,
                std::function<void(BmpRead)> finished);
    ~PictureLoad();
    PictureLoad(const PictureLoad&) = delete;
    PictureLoad& operator=(const PictureLoad&) = delete;

    // True until the outcome has been handed over or the load was cancelled.
    bool IsPending() const { return m_pending; }
    // Stops waiting for the read: nothing is handed over.
    void Cancel();

    // The progress window while it is up, else null (for tests).
    ProgressWindow* Progress() const { return m_progress.get(); }

private:
    struct Shared;

    // The reading thread's whole work: it holds `shared`, and copies of the rest.
    static void Read(const std::shared_ptr<Shared>& shared, const std::filesystem::path& path,
                     const PreadvFunction& reader);
    void OnSignal();
    void ShowProgress();
    void UpdateProgress();
    void Stop();

    CWnd* m_parent;
    std::string m_name;
    std::function<void(BmpRead)> m_finished;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<UiThreadNotifier> m_notifier;
    std::unique_ptr<SingleShotTimer> m_progressDelay;
    std::unique_ptr<ProgressWindow> m_progress;
    bool m_pending = true;
};

}  // namespace quellix
