// The main dialog's motion: Play Patterns shows one seed after another at the
// --fps pace, and Save Animation... writes such a run to a file.
//
// A played pattern is drawn and shown as New Pattern shows one (on a large
// picture its rows are written from the event loop, as a slider move's are),
// but it does not join the history: only the one the play stops on does, so
// that Save Picture As... saves it and a step back goes to the pattern shown
// before the play. Each pattern is due one period after the one before was
// due; one that comes more than a period late starts the count again from
// when it came, so that a hiccup is not made up for by a burst. A picture
// whose patterns cannot keep the pace plays as fast as they come, which the
// user is told once. Nothing is scheduled while the patterns do not play.
#include <cmath>

#include "app/AnimationExport.h"
#include "app/CQuellixDlg.h"
#include "app/DisplayName.h"
#include "app/Messages.h"
#include "app/PictureCommands.h"
#include "app/resource.h"
#include "image/AnimationEncoding.h"
#include "platform/FileDialog.h"
#include "platform/NumberForm.h"
#include "platform/StandardFolders.h"

namespace commands = quellix::picture_commands;

namespace {

using Clock = std::chrono::steady_clock;

// Patterns that came more than one and a half periods after the one before,
// one after another, before the user is told that the picture plays slower:
// a busy machine's single hiccup is not worth a word.
constexpr int kSlowBeforeTelling = 3;

}  // namespace

void CQuellixDlg::OnPlayPatterns() {
    if (m_bPlaying) {
        StopPlaying();
        return;
    }
    if (!m_Document.Table()) return;
    // A long rebuild of the level is done first: the play starts from a
    // whole frame.
    FinishPendingRebuild();
    ShowChanges();
    m_bPlaying = true;
    m_PlayFirstSeed = m_Document.Seed();
    m_nPlayFrame = 0;
    m_nSlowPatterns = 0;
    m_PlayStart = m_PlayLastShown = Clock::now();
    ScheduleNextPattern();
}

void CQuellixDlg::StopPlaying() {
    if (!m_bPlaying) return;
    m_bPlaying = false;
    m_pPlayTimer.reset();
    m_GLContext.WhenOnScreen({});
    if (m_bPlayedPatternPending) {
        // The pattern asked for is the one kept: its rows are finished now.
        m_bPlayedPatternPending = false;
        FinishPendingRebuild();
        ShowChanges();
    }
    m_Document.KeepShownPattern();
}

void CQuellixDlg::ScheduleNextPattern() {
    const Clock::time_point due = m_PlayStart + m_PlayPeriod * (m_nPlayFrame + 1);
    const auto wait = std::chrono::duration<double, std::milli>(due - Clock::now()).count();
    // The timer counts whole milliseconds: never early.
    const int delay = wait > 0 ? static_cast<int>(std::ceil(wait)) : 0;
    m_pPlayTimer = std::make_unique<quellix::SingleShotTimer>(delay, [this] { PlayNextPattern(); });
}

void CQuellixDlg::PlayNextPattern() {
    m_pPlayTimer.reset();
    if (!m_bPlaying) return;
    ++m_nPlayFrame;
    if (!m_Document.ShowPlayedPattern(m_PlayFirstSeed + m_nPlayFrame)) {
        // No memory for its table: the pattern shown stays, and the play ends.
        StopPlaying();
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
        return;
    }
    if (static_cast<std::int64_t>(m_Document.Width()) * m_Document.Height() >
        m_ImmediateRebuildTexels) {
        // Written a turn of the event loop at a time; shown once whole.
        m_Scene.PatternMoved();
        m_bPlayedPatternPending = true;
        ScheduleNoiseRebuild();
        return;
    }
    if (!BuildNoiseTexture()) {
        StopPlaying();
        return;
    }
    ShowPlayedPattern();
}

void CQuellixDlg::ShowPlayedPattern() {
    // A pattern counts as shown once it is on the screen, not when it is
    // handed to the window: a picture that takes the window longer to put
    // up than the pace allows then plays at the window's pace, every
    // pattern seen, rather than losing the patterns drawn in between.
    const std::uint64_t presented = m_GLContext.FramesPresented();
    ShowChanges();
    if (m_GLContext.FramesPresented() == presented) {
        PlayedPatternShown();
        return;
    }
    m_GLContext.WhenOnScreen([this] { PlayedPatternShown(); });
}

void CQuellixDlg::PlayedPatternShown() {
    m_bPlayedPatternPending = false;
    if (!m_bPlaying) return;
    const Clock::time_point now = Clock::now();
    if (now - (m_PlayStart + m_PlayPeriod * m_nPlayFrame) > m_PlayPeriod) {
        // Late by more than a period: the next is due a period from now.
        m_PlayStart = now - m_PlayPeriod * m_nPlayFrame;
    }
    m_nSlowPatterns = (now - m_PlayLastShown) * 2 > m_PlayPeriod * 3 ? m_nSlowPatterns + 1 : 0;
    m_PlayLastShown = now;
    ScheduleNextPattern();
    if (m_nSlowPatterns >= kSlowBeforeTelling && !m_bToldPlaysSlower) {
        m_bToldPlaysSlower = true;
        // Once the next pattern is on its way: the play goes on behind the box.
        PostCall([this] { AfxMessageBox(commands::PlaysSlower(m_StartOptions.framesPerSecond)); });
    }
}

void CQuellixDlg::OnSaveAnimation() {
    // From the pattern shown now, whatever changes while the dialogs are up.
    const quellix::PictureToExport picture = m_Document.Snapshot();
    if (!picture.Valid()) {
        AfxMessageBox(commands::kNotDrawn);
        return;
    }
    quellix::NumberFormRequest request;
    request.title = commands::kAnimationTitle;
    request.fields = {
        {commands::kAnimationFramesLabel, m_nAnimationFrames, 1,
         static_cast<int>(quellix::kMaxFrames)},
        {commands::kAnimationSpeedLabel, m_nAnimationSpeed, 1, quellix::kMaxFramesPerSecond},
    };
    const std::optional<std::vector<int>> numbers = quellix::AskForNumbers(this, request);
    if (!numbers) return;
    m_nAnimationFrames = (*numbers)[0];
    m_nAnimationSpeed = (*numbers)[1];
    const quellix::AnimationToExport animation = quellix::AnimationFrom(
        picture, static_cast<std::uint32_t>(m_nAnimationFrames), m_nAnimationSpeed);

    const quellix::PictureFormat proposedFormat = commands::kAnimationFilterFormats[0];
    const std::string proposed = quellix::ProposedAnimationFileName(
        m_Document.SaveName(), picture.level, animation.firstSeed, animation.plan.frames,
        proposedFormat);
    CFileDialog dialog(false, nullptr, proposed.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       commands::kAnimationFilter, this);
    dialog.SetInitialDirectory(m_Document.SaveFolder().empty() ? quellix::PicturesFolder()
                                                               : m_Document.SaveFolder());
    dialog.SetFilterIndex(commands::AnimationFilterIndexOf(proposedFormat));
    // Where pictures were saved last, the stills' chooser's folder too.
    dialog.RememberAs("SaveChooser", false);
    if (dialog.DoModal() != IDOK) return;

    std::filesystem::path target = dialog.GetPathName();
    // A name of a kind that holds no animation gets the chosen filter's extension.
    const quellix::PictureFormat chosen =
        commands::FormatOfAnimationFilter(dialog.GetFilterIndex());
    std::optional<quellix::PictureFormat> format = quellix::PictureFormatOfName(target);
    if (!format || quellix::AnimationRefusal(*format, {1, 1, true, animation.plan.frames, 0})) {
        target += std::string(quellix::ExtensionOf(chosen));
        format = chosen;
    }
    const std::string name = quellix::DisplayName(target.filename());
    m_Saves.push_back(std::make_unique<quellix::BackgroundTask<quellix::ExportOutcome>>(
        this, "Saving " + name,
        [name](std::uint64_t done, std::uint64_t total) {
            return commands::Describe("Saving " + name, done, total);
        },
        [animation, target, format = *format](const quellix::WorkProgress& progress) {
            return quellix::ExportAnimation(animation, target, format, std::nullopt, &progress);
        },
        [this, target](quellix::ExportOutcome outcome) {
            m_Saves.remove_if([](const auto& save) { return !save->IsPending(); });
            if (!outcome.written && !outcome.cancelled) {
                AfxMessageBox(commands::kAnimationNotSaved + quellix::DisplayName(target) + ": " +
                              outcome.reason);
            }
        }));
}
