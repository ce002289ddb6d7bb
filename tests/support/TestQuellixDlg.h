// The main dialog with its state and handlers open to the tests.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include "app/CQuellixDlg.h"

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

    using CQuellixDlg::BuildNoiseTexture;
    using CQuellixDlg::FinishPendingRebuild;
    using CQuellixDlg::IsRebuildPending;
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

    using CQuellixDlg::m_GLContext;
    using CQuellixDlg::m_Gradients;
    using CQuellixDlg::m_hIcon;
    using CQuellixDlg::m_ImageTexture;
    using CQuellixDlg::m_ImmediateRebuildTexels;
    using CQuellixDlg::m_nHeight;
    using CQuellixDlg::m_nNoiseLevel;
    using CQuellixDlg::m_NoiseRows;
    using CQuellixDlg::m_NoiseTexture;
    using CQuellixDlg::m_nWidth;
    using CQuellixDlg::m_PatternSeeds;
    using CQuellixDlg::m_pPictureLoad;
    using CQuellixDlg::m_pRandomTable;
    using CQuellixDlg::m_pShader;
    using CQuellixDlg::m_Quad;
    using CQuellixDlg::m_RebuildTurn;
    using CQuellixDlg::m_Slider;
};

}  // namespace quellix::test
