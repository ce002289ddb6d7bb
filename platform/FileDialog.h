// The open-file dialog.
//
// Where the desktop offers its own file dialog (a portal or the platform
// theme's), that one is used. Tests replace the dialog through the target
// seam and answer with a path or a cancel. A chooser can remember where the
// last file was chosen in it, from one run to the next (platform/UserSettings).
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
    // Filters separated by ";;", e.g. "PNG picture (*.png);;BMP picture (*.bmp)".
    std::string filter;
    unsigned flags = 0;
    // The folder it opens in (empty: the toolkit's choice) and the filter
    // chosen at first, counted from 1.
    std::filesystem::path directory;
    int filterIndex = 1;
};

// What the user chose: the file, and the filter chosen when it was (from 1).
struct FileDialogAnswer {
    FileDialogAnswer(std::filesystem::path chosen, int filter = 1)
        : path(std::move(chosen)), filterIndex(filter) {}
    std::filesystem::path path;
    int filterIndex = 1;
};

// The answer, or nothing when the user cancelled.
using FileDialogTarget =
    std::function<std::optional<FileDialogAnswer>(const FileDialogRequest& request)>;

// Replaces the dialog shown to the user; returns the previous target (empty: the toolkit's dialog).
FileDialogTarget SetFileDialogTarget(FileDialogTarget target);

}  // namespace quellix

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const char* defaultExtension, const char* initialName,
                unsigned flags, const char* filter, CWnd* parent = nullptr);

    // Where the dialog opens, and the filter chosen at first (from 1); before DoModal.
    void SetInitialDirectory(std::filesystem::path directory) {
        m_request.directory = std::move(directory);
    }
    void SetFilterIndex(int index) { m_request.filterIndex = index; }
    // Opens in the folder of the last file chosen in the chooser called
    // `name` in this run or an earlier one, while that folder exists, in
    // place of the initial one; with `filterToo`, on the filter chosen with
    // it, while the filters hold it. A file chosen now is remembered so.
    void RememberAs(std::string name, bool filterToo);

    // IDOK with a chosen file, IDCANCEL otherwise.
    int DoModal();
    // The full path of the chosen file.
    std::filesystem::path GetPathName() const { return m_path; }
    // The filter chosen with it, counted from 1.
    int GetFilterIndex() const { return m_filterIndex; }

private:
    quellix::FileDialogRequest m_request;
    CWnd* m_parent;
    std::filesystem::path m_path;
    int m_filterIndex = 1;
    std::string m_memory;  // the chooser's name in the settings; empty: none
    bool m_rememberFilter = false;
};
