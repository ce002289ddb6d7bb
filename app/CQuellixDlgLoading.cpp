// The main dialog's pictures: the built-in one at start, and the files Load
// BMP, a drop or the command line open. A file is read off the UI thread
// (PictureLoad); the document prepares it with its new pattern aside, and
// takes it only once the view has, so that a refused file leaves the current
// picture, its size and its pattern as they are.
#include "app/CQuellixDlg.h"
#include "app/DisplayName.h"
#include "app/Messages.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "platform/FileDialog.h"
#include "seams/Allocation.h"
#include "seams/MessageBox.h"

namespace {

// The open chooser's filter of every kind read, counted from 1.
constexpr int kEveryPictureFilter = 2;
// Under which the open chooser's folder and filter are kept.
constexpr char kOpenChooserName[] = "OpenChooser";

}  // namespace

bool CQuellixDlg::LoadDefaultImage() {
    std::int32_t width = 0;
    std::int32_t height = 0;
    quellix::PixelBuffer pixels;
    if (!LoadBmpResource(width, height, pixels)) return false;
    return TakeOverPicture(std::make_shared<const quellix::Picture>(
        quellix::PictureOfBmpRows(width, height, std::move(pixels))));
}

void CQuellixDlg::OnBnClickedOk() {
    // "*.bmp" first, as ever; then every kind read here, and any file (its
    // kind is told by its content, not its name). The chooser starts on every
    // kind read, which lists the user's pictures, or on the filter last
    // chosen, in the folder last opened from.
    const std::string filter =
        "*.bmp;;Pictures (" + quellix::ReadablePicturePatterns() + ");;All files (*)";
    CFileDialog dialog(true, nullptr, "*.bmp", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.c_str());
    dialog.SetFilterIndex(kEveryPictureFilter);
    dialog.RememberAs(kOpenChooserName, true);
    if (dialog.DoModal() != IDOK) return;
    OpenPicture(dialog.GetPathName());
}

void CQuellixDlg::OpenPicture(const std::filesystem::path& path) {
    // The newest choice wins: a read still running is abandoned first.
    m_pPictureLoad.reset();
    m_OpeningFile = path;
    // A picture the driver cannot hold is refused from its header.
    quellix::PictureReadOptions limits;
    limits.maxSide = m_Scene.MaxTextureSide();
    limits.tooLargeMessage =
        quellix::messages::kPictureTooLargeForDriver + std::to_string(limits.maxSide) + ".";
    m_pPictureLoad = quellix::StartPictureLoad(
        this, path, quellix::CurrentPreadv(), std::move(limits),
        [this](quellix::PictureRead read) { OnPictureRead(std::move(read)); });
}

void CQuellixDlg::OnPictureRead(quellix::PictureRead read) {
    // Only a picture that really replaced the old one brings its new pattern
    // to the view: after a refusal the view stays exactly as it was.
    if (LoadImageFile(std::move(read))) {
        BuildNoiseTexture();
        ShowChanges();
    }
    // The file's pixels and the old picture's buffers are gone: give their memory back.
    quellix::ReleaseFreeHeapMemory();
}

void CQuellixDlg::OnDropFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return;
    OpenPicture(files.front());
    if (files.size() == 1) return;
    // Said once the drop is over: a box within it would hold up the program
    // the files came from.
    PostCall([message = quellix::OnlyTheFirstDroppedFile(files)] { AfxMessageBox(message); });
}

bool CQuellixDlg::LoadImageFile(quellix::PictureRead read) {
    if (!read.Loaded()) {
        if (!read.message.empty()) AfxMessageBox(quellix::AboutFile(m_OpeningFile, read.message));
        return false;
    }
    return TakeOverPicture(std::make_shared<const quellix::Picture>(std::move(read.picture)),
                           m_OpeningFile);
}

bool CQuellixDlg::TakeOverPicture(std::shared_ptr<const quellix::Picture> picture,
                                  const std::filesystem::path& file) {
    std::optional<quellix::PictureDocument::Prepared> prepared =
        m_Document.Prepare(std::move(picture), file);
    if (!prepared) {
        // No memory for the new pattern: its displacement could not be made.
        // A file is named, with the reason; the built-in picture keeps the
        // driver's words.
        AfxMessageBox(file.empty() ? std::string(quellix::messages::kTextureLoadingFailed)
                                   : quellix::AboutFile(file, quellix::kOutOfMemoryMessage));
        return false;
    }
    m_GLContext.MakeCurrent();
    if (const auto refusal = m_Scene.UploadPicture(*prepared->picture)) {
        AfxMessageBox(file.empty() ? *refusal : quellix::AboutFile(file, *refusal));
        return false;
    }
    m_Document.Commit(std::move(*prepared));
    return true;
}
