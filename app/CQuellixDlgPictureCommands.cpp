// The main dialog's commands on what it shows: save and copy the displaced
// picture at the picture's own size, draw a new pattern. They sit in the
// window menu above its own entries and on the usual shortcuts.
#include "app/CQuellixDlg.h"
#include "app/PictureCommands.h"
#include "app/PictureExport.h"
#include "app/resource.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/Shortcut.h"
#include "render/CGLExtensions.h"
#include "render/OffscreenRenderer.h"

namespace commands = quellix::picture_commands;

void CQuellixDlg::AddPictureCommands() {
    if (CMenu* menu = GetSystemMenu(false)) {
        menu->InsertMenu(0, MF_STRING, IDM_SAVE_PICTURE, commands::kSaveItem);
        menu->InsertMenu(1, MF_STRING, IDM_COPY_PICTURE, commands::kCopyItem);
        menu->InsertMenu(2, MF_STRING, IDM_NEW_PATTERN, commands::kNewPatternItem);
        menu->InsertMenu(3, MF_SEPARATOR);
    }
    // Through the system command, as the menu's entries arrive.
    const std::pair<const char*, unsigned> shortcuts[] = {
        {commands::kSaveShortcut, IDM_SAVE_PICTURE},
        {commands::kCopyShortcut, IDM_COPY_PICTURE},
        {commands::kNewPatternShortcut, IDM_NEW_PATTERN},
    };
    for (const auto& [keys, id] : shortcuts) {
        quellix::AddShortcut(*this, keys, [this, id = id] { OnSysCommand(id, 0); });
    }
    quellix::AddShortcut(*this, commands::kWindowMenuShortcut,
                         [this] { quellix::OpenContextMenuFromKeyboard(*this); });
}

bool CQuellixDlg::OnPictureCommand(unsigned id) {
    switch (id & 0xFFF0) {
        case IDM_SAVE_PICTURE:
            OnSavePictureAs();
            return true;
        case IDM_COPY_PICTURE:
            OnCopyPicture();
            return true;
        case IDM_NEW_PATTERN:
            OnNewPattern();
            return true;
        default:
            return false;
    }
}

std::string CQuellixDlg::ProposedFileName() const {
    return quellix::ProposedPictureFileName(
        m_PictureName.empty() ? commands::kBuiltInPictureName : m_PictureName, m_nNoiseLevel,
        m_Scene.Seed());
}

std::optional<quellix::Picture> CQuellixDlg::RenderPicture() {
    // The picture is saved at the slider's level, not part way to it.
    FinishPendingRebuild();
    std::optional<quellix::Picture> picture;
    if (m_GLContext.MakeCurrent()) {
        quellix::OffscreenRenderer renderer(quellix::CurrentContextProcLookup());
        picture = m_Scene.RenderAtOwnSize(renderer);
    }
    if (!picture) AfxMessageBox(commands::kNotDrawn);
    return picture;
}

void CQuellixDlg::OnSavePictureAs() {
    const std::string proposed = ProposedFileName();
    CFileDialog dialog(false, "png", proposed.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       commands::kSaveFilter, this);
    if (dialog.DoModal() != IDOK) return;
    const std::optional<quellix::Picture> picture = RenderPicture();
    if (!picture) return;
    const std::filesystem::path target = dialog.GetPathName();
    if (const auto failure = quellix::SavePicture(*picture, target)) {
        AfxMessageBox(commands::kNotSaved + target.string() + ": " + *failure);
    }
}

void CQuellixDlg::OnCopyPicture() {
    if (const std::optional<quellix::Picture> picture = RenderPicture()) {
        quellix::CopyPictureToClipboard(*picture);
    }
}

void CQuellixDlg::OnNewPattern() {
    m_Scene.NewSeed();
    m_Scene.DiscardRandomTable();
    BuildNoiseTexture();
    ShowChanges();
}
