// The main dialog: the view, the noise slider and the Load BMP button.
//
// It owns everything the view shows: the GL context, the picture and
// displacement textures, the quad, the shader, the noise tables and the
// picture size. OnInitDialog builds them in a fixed order; a 16 ms timer then
// redraws the view. The slider rebuilds the displacement at a new level; Load
// BMP replaces the picture and draws a new pattern. The window menu also
// saves and copies the displaced picture at its own size and draws a new
// pattern.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/PatternSeeds.h"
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
    // What Load BMP does with the chosen file.
    void OpenPicture(const std::filesystem::path& path);
    bool LoadImageFile(const std::filesystem::path& path);
    // A picture read in full (BMP rows, bottom-up) becomes the one shown, with
    // its size; when the driver cannot take it the user is told and false returned.
    bool TakeOverPicture(std::int32_t width, std::int32_t height, const PixelBuffer& pixels);
    bool LoadDefaultImage();
    bool BuildNoiseTexture();
    void InitGradients();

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
    // Names the saved files: the opened file's name without its extension.
    std::string m_PictureName;

private:
    // Makes the view's context current and fills `texture`; tells the user
    // when the driver refuses the upload.
    bool UploadTexture(CTexture& texture, const std::uint8_t* pixels, std::int32_t width,
                       std::int32_t height, RowAlignment alignment);
    bool CheckShaderExtensions();
    void SetUpQuad();
    void ShowNoiseLevel();
};

// Adds the About entry to a window menu: a separator and `text` as command
// IDM_ABOUTBOX; nothing when the text is empty.
void AppendAboutEntry(CMenu& menu, const std::string& text);
