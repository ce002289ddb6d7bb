// The main dialog: the view, the noise slider and the Load BMP button.
//
// It owns everything the view shows: the GL context, the picture and
// displacement textures, the quad, the shader, the noise tables and the
// picture size. OnInitDialog builds them in a fixed order; a 16 ms timer then
// redraws the view. The slider rebuilds the displacement at a new level; Load
// BMP replaces the picture and draws a new pattern.
//
// A slider move on a small picture rebuilds at once. On a large one it shows
// its level at once and leaves the rebuild to the event loop, so that moves
// already waiting there are taken in first and one rebuild at the latest
// level serves them all. A rebuild writes the texture
// in bands of rows; when a picture is so large that the bands take longer
// than a turn of the event loop should, the rest waits for the next turn,
// and the window keeps painting and following the slider meanwhile.
//
// The window menu also saves and copies the displaced picture at its own
// size and draws a new pattern.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/PatternSeeds.h"
#include "app/PictureLoad.h"
#include "app/StartOptions.h"
#include "image/BmpLoader.h"
#include "image/Picture.h"
#include "noise/NoisePattern.h"
#include "platform/Dialog.h"
#include "platform/SliderCtrl.h"
#include "render/CGLContext.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"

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
    void OnSysCommand(unsigned id, std::intptr_t lParam) override;
    void OnPaint() override;
    CIcon OnQueryDragIcon() override;
    void OnTimer(std::uintptr_t id) override;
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
    void OnPictureRead(quellix::BmpRead read);
    // Tells why a read was refused, or hands its picture to TakeOverPicture.
    bool LoadImageFile(quellix::BmpRead read);
    // A picture read in full (BMP rows, bottom-up) becomes the one shown, with
    // its size; when the driver cannot take it the user is told and false returned.
    bool TakeOverPicture(std::int32_t width, std::int32_t height,
                         const quellix::PixelBuffer& pixels);
    bool LoadDefaultImage();
    bool BuildNoiseTexture();
    void InitGradients();
    // Brings the displacement up to the slider's level now, if a move left
    // it behind.
    void FinishPendingRebuild();
    bool IsRebuildPending() const;

    // The window menu's commands on the displaced picture (and their shortcuts).
    void AddPictureCommands();
    // True when `id` was one of them.
    bool OnPictureCommand(unsigned id);
    void OnSavePictureAs();
    void OnCopyPicture();
    void OnNewPattern();
    // The displaced picture at the picture's own size, as the view's steady
    // frames show it; nothing (and the user told) when it cannot be drawn.
    std::optional<quellix::Picture> RenderPicture();
    // The file name the save chooser proposes: picture, level and seed.
    std::string ProposedFileName() const;

    // The random lookup table; absent while `entries` is null.
    struct RandomTable {
        std::unique_ptr<std::int32_t[]> entries;
        std::size_t size = 0;
    };

    // Texture units the two samplers read from.
    static constexpr GLuint kImageTextureUnit = 1;
    static constexpr GLuint kNoiseTextureUnit = 2;

    // Destroyed in reverse order.
    CIcon m_hIcon;
    CTexture m_ImageTexture{kImageTextureUnit};
    CTexture m_NoiseTexture{kNoiseTextureUnit};
    std::unique_ptr<CShader> m_pShader;
    CQuad m_Quad;
    CGLContext m_GLContext;
    GradientTable m_Gradients{};
    RandomTable m_pRandomTable;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nNoiseLevel = 0;
    CSliderCtrl m_Slider;
    quellix::WindowOptions m_StartOptions;
    quellix::PatternSeeds m_PatternSeeds;
    // Names the saved files: the shown file's name without its extension, and
    // the name of the file being opened.
    std::string m_PictureName;
    std::string m_OpeningPictureName;
    // The last file opened, while it is read and after. First to go: a read
    // still running is abandoned, never waited for.
    std::unique_ptr<CPictureLoad> m_pPictureLoad;

    // The displacement texture's state, row by row: every row is at `level`
    // except the next `rowsLeft` from `nextRow` on (wrapping at the top).
    struct NoiseRows {
        std::optional<std::int32_t> level;  // none: the texture's rows are unknown
        std::int32_t nextRow = 0;
        std::int32_t rowsLeft = 0;
        bool wanted = false;        // the slider moved since the rows were last brought up to it
        bool posted = false;        // a rebuild waits in the event loop
        std::uint64_t written = 0;  // rows written since the dialog began
    };
    NoiseRows m_NoiseRows;
    // How long one turn of the event loop may spend writing rows: under a
    // frame, so that the next tick and the label's repaint follow a move at
    // once; a 4096 x 4096 rebuild fits in one turn here.
    std::chrono::steady_clock::duration m_RebuildTurn = std::chrono::milliseconds(12);
    // Pictures up to this many texels rebuild within the move itself (1920 x
    // 1080 takes about half a millisecond here); larger ones from the event loop.
    std::int64_t m_ImmediateRebuildTexels = 4 * 1024 * 1024;
    // A band of displacement texels on its way to the driver: as many rows as
    // fit in a cache-sized buffer. Kept while the picture's size holds.
    struct NoiseBand {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::int32_t width = -1;
        std::int32_t height = -1;
        std::int32_t rows = 0;
    };
    NoiseBand m_NoiseBand;

private:
    // Makes the view's context current and fills `texture`; tells the user
    // when the driver refuses the upload.
    bool UploadTexture(CTexture& texture, const std::uint8_t* pixels, std::int32_t width,
                       std::int32_t height, RowAlignment alignment);
    bool CheckShaderExtensions();
    void SetUpQuad();
    void ShowNoiseLevel();
    void ScheduleNoiseRebuild();
    void RunPendingRebuild();
    // Takes in the slider's level and writes rows until none is left behind
    // or `deadline` has passed.
    void AdvanceRebuild(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Writes rows at m_NoiseRows.level; false, after a partial write of rows
    // that kept their storage, when memory or the driver refuses.
    bool WriteNoiseRows(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool EnsureNoiseBand();
};

// Adds the About entry to a window menu: a separator and `text` as command
// IDM_ABOUTBOX; nothing when the text is empty.
void AppendAboutEntry(CMenu& menu, const std::string& text);
