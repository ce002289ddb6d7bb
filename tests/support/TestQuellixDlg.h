// The main dialog with its handlers and what it shows open to the tests.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include "app/CQuellixDlg.h"
#include "image/BmpLoader.h"

namespace quellix::test {

// The program makes one main dialog per process, and its shader program is
// process-wide. Tests make many: each starts from a fresh program, so that
// the shaders of earlier dialogs are not linked into it.
class TestQuellixDlg : public CQuellixDlg {
public:
    TestQuellixDlg() { g_hProgram = 0; }

    // Load BMP and drops read the file off the UI thread: these run the
    // event loop until the load they started has ended (false if it has not
    // within `timeoutMs`).
    bool WaitForLoad(int timeoutMs = 20000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (LoadPending()) {
            if (deadline.hasExpired()) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }
    bool LoadPending() const { return m_pPictureLoad && m_pPictureLoad->IsPending(); }
    // Save and Copy run off the UI thread too: the same until they have ended.
    bool WaitForExports(int timeoutMs = 20000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (ExportPending()) {
            if (deadline.hasExpired()) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }
    bool ExportPending() const {
        for (const auto& save : m_Saves) {
            if (save->IsPending()) return true;
        }
        return m_pCopy && m_pCopy->IsPending();
    }
    const PictureLoad* Load() const { return m_pPictureLoad.get(); }

    // What the window shows; the GL state that draws it (textures, shader,
    // rows), and the context it is drawn with.
    const PictureDocument& Document() const { return m_Document; }
    const DisplacementScene& Scene() const { return m_Scene; }
    CGLContext& GLContext() { return m_GLContext; }
    int Level() const { return m_nNoiseLevel; }
    CSliderCtrl& Slider() { return m_Slider; }
    const CIcon& Icon() const { return m_hIcon; }

    // Shows a picture of BMP rows with a new pattern, as a load that read it does.
    void ShowPicture(std::int32_t width, std::int32_t height, PixelBuffer rows) {
        PictureRead read;
        read.outcome = PictureRead::Outcome::kLoaded;
        read.picture = PictureOfBmpRows(width, height, std::move(rows));
        OnPictureRead(std::move(read));
    }

    // Every slider move rebuilds from the event loop, as on a large picture.
    void RebuildFromTheEventLoop() { m_ImmediateRebuildTexels = 0; }
    void SetRebuildTurn(std::chrono::steady_clock::duration turn) { m_RebuildTurn = turn; }
    // Play Patterns shows one pattern each `period`.
    void SetPlayPeriod(std::chrono::steady_clock::duration period) { m_PlayPeriod = period; }

    using CQuellixDlg::BuildNoiseTexture;
    using CQuellixDlg::FinishPendingRebuild;
    using CQuellixDlg::IsPlaying;
    using CQuellixDlg::LoadImageFile;
    using CQuellixDlg::OnBnClickedOk;
    using CQuellixDlg::OnDropFiles;
    using CQuellixDlg::OnHScroll;
    using CQuellixDlg::OnPaint;
    using CQuellixDlg::OnQueryDragIcon;
    using CQuellixDlg::OnSysCommand;
    using CQuellixDlg::OnTimer;
    using CQuellixDlg::OpenPicture;
    using CQuellixDlg::ProposedFileName;
    using CQuellixDlg::RenderPicture;
    using CQuellixDlg::TakeOverPicture;
};

}  // namespace quellix::test
