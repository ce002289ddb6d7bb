// The open-file dialog.
//
// Where the desktop offers its own file dialog (a portal or the platform
// theme's), that one is used. Tests replace the dialog through the target
// seam and answer with a path or a cancel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Window.h"

inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;

namespace quellix {

struct FileDialogRequest {
    bool open = true;
    std::string defaultExtension;
    std::string initialName;
    std::string filter;
    unsigned flags = 0;
};

// The chosen path, or nothing when the user cancelled.
using FileDialogTarget =
    std::function<std::optional<std::filesystem::path>(const FileDialogRequest& request)>;

// Replaces the dialog shown to the user; returns the previous target (empty: the toolkit's dialog).
FileDialogTarget SetFileDialogTarget(FileDialogTarget target);

}  // namespace quellix

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const char* defaultExtension, const char* initialName,
                unsigned flags, const char* filter, CWnd* parent = nullptr);

    // IDOK with a chosen file, IDCANCEL otherwise.
    int DoModal();
    // The full path of the chosen file.
    std::filesystem::path GetPathName() const { return m_path; }

private:
    quellix::FileDialogRequest m_request;
    CWnd* m_parent;
    std::filesystem::path m_path;
};
