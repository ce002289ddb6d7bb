// The main dialog: the view, the noise slider and the Load BMP button.
//
// The dialog owns the document it shows (the picture, its pattern and level:
// document/PictureDocument), the view's GL context and the scene that draws
// the document (textures, shader and quad: render/DisplacementScene), and
// drives them: OnInitDialog builds them in a fixed order, a 16 ms timer
// redraws the view, the slider sets the document's level and asks for the
// displacement at it, and Load BMP replaces the picture, which brings a new
// pattern. It tells the user what failed.
//
// A slider move on a small picture rebuilds at once. On a large one it shows
// its level at once and leaves the rebuild to the event loop, so that moves
// already waiting there are taken in first and one rebuild at the latest
// level serves them all; such a rebuild writes for at most one turn of the
// event loop at a time, and the window keeps painting and following the
// slider meanwhile.
//
// The window menu also saves and copies the displaced picture at its own
// size, steps through the run's patterns, takes a typed seed, and lets
// lookups past an edge wrap around to the opposite side.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "app/PictureExport.h"
#include "app/PictureLoad.h"
#include "app/StartOptions.h"
#include "document/PictureDocument.h"
#include "image/Picture.h"
#include "platform/Dialog.h"
#include "platform/SliderCtrl.h"
#include "render/CGLContext.h"
#include "render/DisplacementScene.h"

class CQuellixDlg : public CDialog {
public:
    explicit CQuellixDlg(CWnd* parent = nullptr);
    ~CQuellixDlg() override;

    // What the command line asked for: the starting level, the seed of every
    // pattern, a picture to open at start. Before the dialog is created.
    void SetStartOptions(const quellix::WindowOptions& options);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCommand(int id) override;
    // Escape: cancels the load, saves and copy under way, if any, and the
    // window stays; with nothing under way it ends the dialog.
    void OnCancel() override;
    void OnSysCommand(unsigned id, std::intptr_t lParam) override;
    // Previous Pattern is offered only when there is one.
    void OnInitMenuPopup(CMenu* popupMenu, unsigned index, bool systemMenu) override;
    void OnPaint() override;
    CIcon OnQueryDragIcon() override;
    void OnTimer(std::uintptr_t id) override;
    // The view takes the room the window gains or loses: a frame of its new size.
    void OnSize(unsigned type, int cx, int cy) override;
    void OnHScroll(unsigned code, unsigned position, CWnd* scrollBar) override;
    // A picture dropped on the window opens as if chosen with Load BMP.
    void OnDropFiles(const std::vector<std::filesystem::path>& files) override;

    // Load BMP (button 1, and Enter).
    void OnBnClickedOk();
    // What Load BMP does with the chosen file: starts reading it off the UI
    // thread, in place of any read still running. The dialog keeps working
    // meanwhile; OnPictureRead takes the outcome.
    void OpenPicture(const std::filesystem::path& path);
    // A read's outcome, on the UI thread: a picture that loads is shown with a
    // new pattern; a refused one is explained and changes nothing.
    void OnPictureRead(quellix::PictureRead read);
    // Tells why a read was refused, or hands its picture to TakeOverPicture.
    bool LoadImageFile(quellix::PictureRead read);
    // A picture read in full (from `file`, if any) becomes the document's,
    // with a new pattern, once the view has taken it; when memory or the
    // driver refuse, the user is told, false returned and nothing changed.
    bool TakeOverPicture(std::shared_ptr<const quellix::Picture> picture,
                         const std::filesystem::path& file = {});
    bool LoadDefaultImage();
    bool BuildNoiseTexture();
    void InitGradients();
    // Cancels every load, save and copy under way; false when none was.
    bool CancelWorkUnderWay();
    // Brings the displacement up to the slider's level now, if a move left
    // it behind.
    void FinishPendingRebuild();

    // The window menu's commands on the displaced picture (and their shortcuts).
    void AddPictureCommands();
    // Ctrl+O for Load BMP, Ctrl+W and Ctrl+Q to close; backslash held shows
    // the picture without its displacement.
    void AddKeyboardCommands();
    void ShowUndisplaced(bool undisplaced);
    // True when `id` was one of them.
    bool OnPictureCommand(unsigned id);
    void OnSavePictureAs();
    void OnCopyPicture();
    // F5 and Shift+F5: forward and back through the run's patterns.
    void OnNewPattern();
    void OnPreviousPattern();
    // Shows the seed of the pattern and takes a typed one.
    void OnPatternSeed();
    // Lookups past an edge take the opposite edge's pixels, or again the edge's own.
    void OnWrapAroundEdges();
    // The displaced picture at the picture's own size, as the view's steady
    // frames show it; nothing (and the user told) when it cannot be drawn.
    std::optional<quellix::Picture> RenderPicture();
    // The file name the save chooser proposes: picture, level and seed, with
    // the extension of ProposedFormat().
    std::string ProposedFileName() const;
    quellix::PictureFormat ProposedFormat() const;

    // Destroyed in reverse order: the scene's GL objects before the context,
    // the scene before the document it shows.
    CIcon m_hIcon;
    quellix::PictureDocument m_Document;
    CGLContext m_GLContext;
    quellix::DisplacementScene m_Scene{m_Document};
    // The slider's position; written into the document on every move.
    std::int32_t m_nNoiseLevel = 0;
    CSliderCtrl m_Slider;
    quellix::WindowOptions m_StartOptions;
    // The file being opened, named in what its refusal says.
    std::filesystem::path m_OpeningFile;
    // The last file opened, while it is read and after. First to go: a read
    // still running is abandoned, never waited for.
    std::unique_ptr<quellix::PictureLoad> m_pPictureLoad;
    // Saves and the copy under way off the UI thread; abandoned (no file
    // left) if the dialog goes first.
    std::list<std::unique_ptr<quellix::BackgroundTask<quellix::ExportOutcome>>> m_Saves;
    std::unique_ptr<quellix::BackgroundTask<std::optional<quellix::Picture>>> m_pCopy;

    // How long one turn of the event loop may spend writing rows: under a
    // frame, so that the next tick and the label's repaint follow a move at
    // once; a 4096 x 4096 rebuild fits in one turn here.
    std::chrono::steady_clock::duration m_RebuildTurn = std::chrono::milliseconds(12);
    // Pictures up to this many texels rebuild within the move itself (1920 x
    // 1080 takes about half a millisecond here); larger ones from the event loop.
    std::int64_t m_ImmediateRebuildTexels = 4 * 1024 * 1024;

private:
    // Draws and presents a frame now when it would differ from the one the
    // view shows.
    void ShowChanges();
    // After a step through the patterns: shows the new one, or says that its
    // table found no memory (the old one stays).
    void ShowPatternStep(bool stepped);
    void ShowNoiseLevel();
    void ScheduleNoiseRebuild();
    void RunPendingRebuild();
    // Brings the rows towards the slider's level until `deadline`; tells the
    // user when memory or the driver refuse.
    void AdvanceRebuild(std::optional<std::chrono::steady_clock::time_point> deadline);

    bool m_bRebuildPosted = false;  // a rebuild waits in the event loop
    bool m_bFramePosted = false;    // a frame of the view's new size waits there
    // The scene's version the view's frame was drawn from; none before the first.
    std::optional<std::uint64_t> m_oShownVersion;
};

namespace quellix {

// Adds the About entry to a window menu: a separator and `text` as command
// IDM_ABOUTBOX; nothing when the text is empty.
void AppendAboutEntry(CMenu& menu, const std::string& text);

}  // namespace quellix
