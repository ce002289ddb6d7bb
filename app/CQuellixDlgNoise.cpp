// The main dialog's displacement: when the scene's rows are brought up to the
// document's level.
//
// BuildNoiseTexture writes the whole texture at once (start-up, Load BMP, New
// Pattern). A slider move on a large picture only tells the scene the level
// moved; the rebuild runs from the event loop, after the moves already
// waiting there, at the latest level, for at most m_RebuildTurn a turn. What
// is left waits for the next turn, so a huge picture never freezes the window.
#include "app/CQuellixDlg.h"
#include "app/Messages.h"
#include "seams/MessageBox.h"

void CQuellixDlg::InitGradients() { m_Scene.InitGradients(); }

bool CQuellixDlg::BuildNoiseTexture() {
    m_GLContext.MakeCurrent();
    if (!m_Scene.BuildNoiseTexture()) {
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
        return false;
    }
    return true;
}

void CQuellixDlg::ScheduleNoiseRebuild() {
    if (m_bRebuildPosted) return;
    m_bRebuildPosted = true;
    PostCall([this] { RunPendingRebuild(); });
}

void CQuellixDlg::RunPendingRebuild() {
    m_bRebuildPosted = false;
    AdvanceRebuild(std::chrono::steady_clock::now() + m_RebuildTurn);
    if (m_Scene.IsRebuildPending()) {
        ScheduleNoiseRebuild();
    } else {
        // Shown as soon as the last row is in, not at the next tick; a
        // played pattern once it is on the screen.
        if (m_bPlayedPatternPending) {
            ShowPlayedPattern();
        } else {
            ShowChanges();
        }
    }
}

void CQuellixDlg::FinishPendingRebuild() { AdvanceRebuild(std::nullopt); }

void CQuellixDlg::AdvanceRebuild(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!m_Scene.IsRebuildPending()) return;
    m_GLContext.MakeCurrent();
    if (m_Scene.AdvanceRebuild(deadline) == quellix::DisplacementScene::Rebuild::kFailed) {
        // Not once for every pattern of a play.
        StopPlaying();
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
    }
}
