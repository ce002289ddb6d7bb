/*
 * Runs one file choice from request to answer. The constructor and setters fill a request, DoModal
 * overlays what the settings remember under the chooser's name, and the request then goes to the
 * replacement target if one is set, otherwise to a Qt file dialog. A chosen file updates the path
 * and filter index and is written back to the settings; a cancel leaves all of these as they were.
 * Filter positions count from 1 throughout, so both places that split the filter string must drop
 * empty entries alike.
 */
#include "platform/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/UserSettings.h"
#include "seams/MessageBox.h"

namespace quellix {
namespace {

// Holds the one process-wide target, built empty on first use; empty means the Qt dialog is shown.
FileDialogTarget& Target() {
    static FileDialogTarget target;
    return target;
}

std::optional<FileDialogAnswer> RunToolkitDialog(const FileDialogRequest& request,
                                                 QWidget* parent) {
    QFileDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters =
        QString::fromStdString(request.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // An index outside the list leaves the dialog on its own first choice. With two filters, index
    // 2 selects filters[1], and 0 or 3 selects nothing.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.directory.empty()) {
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(request.directory)));
    }
    if (!request.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    // Takes the first plain extension of a filter: "PNG picture (*.png)" gives "png", while
    // "(*.*)" gives an empty string because "*" is not a word character.
    auto suffixOf = [](const QString& filter) {
        const QRegularExpressionMatch suffix =
            QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
        return suffix.hasMatch() ? suffix.captured(1) : QString();
    };
    if (!request.open) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         (request.flags & OFN_OVERWRITEPROMPT) == 0);
        // A name typed without an extension gets the chosen filter's.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixOf](const QString& filter) {
                             const QString suffix = suffixOf(filter);
                             if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
                         });
        // The filter selected above was set before the signal was connected, so its suffix is
        // applied here by hand. It replaces the request's default extension, which stays only when
        // the filter names no suffix.
        if (const QString first = suffixOf(dialog.selectedNameFilter()); !first.isEmpty())
            dialog.setDefaultSuffix(first);
    }
    const QString initialName = QString::fromStdString(request.initialName);
    // A wildcard as the initial name is a filter, which the name filter already is.
    if (!initialName.isEmpty() && !initialName.contains(QLatin1Char('*'))) {
        dialog.selectFile(initialName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // File names are bytes on Linux; keep them as the file system has them.
    const QByteArray encoded = QFile::encodeName(dialog.selectedFiles().constFirst());
    // indexOf gives -1 for a filter not in the list, which becomes 0 here and is reported as 1
    // below.
    const int chosenFilter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return FileDialogAnswer(encoded.toStdString(), chosenFilter > 0 ? chosenFilter : 1);
}

}  // namespace

FileDialogTarget SetFileDialogTarget(FileDialogTarget target) {
    return std::exchange(Target(), std::move(target));
}

}  // namespace quellix

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExtension, const char* initialName,
                         unsigned flags, const char* filter, CWnd* parent)
    : m_parent(parent) {
    m_request.open = openFileDialog;
    // A std::string must not be built from a null pointer, so null arguments become empty strings.
    m_request.defaultExtension = defaultExtension ? defaultExtension : "";
    m_request.initialName = initialName ? initialName : "";
    m_request.filter = filter ? filter : "";
    m_request.flags = flags;
}

namespace {

// The request's filters, in order.
std::vector<std::string> FiltersOf(const std::string& filter) {
    std::vector<std::string> filters;
    // For "a;;b" the passes take [0,1) and [3,4), then begin is 6, past the size of 4, and the
    // loop ends. An empty piece has end equal to begin and is skipped.
    for (std::size_t begin = 0; begin <= filter.size();) {
        const std::size_t end = std::min(filter.find(";;", begin), filter.size());
        if (end > begin) filters.push_back(filter.substr(begin, end - begin));
        begin = end + 2;
    }
    return filters;
}

}  // namespace

void CFileDialog::RememberAs(std::string name, bool filterToo) {
    m_memory = std::move(name);
    m_rememberFilter = filterToo;
}

int CFileDialog::DoModal() {
    const std::vector<std::string> filters = FiltersOf(m_request.filter);
    if (!m_memory.empty()) {
        const std::filesystem::path folder = quellix::ReadSetting(m_memory + "/Folder");
        std::error_code error;
        // The error_code overload reports a failed lookup as false instead of throwing, so a
        // folder that has gone leaves the initial directory in place.
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            m_request.directory = folder;
        }
        if (m_rememberFilter) {
            const std::string filter = quellix::ReadSetting(m_memory + "/Filter");
            // The filter is remembered by its text, not its position, so it is still found after
            // the list is reordered.
            const auto at = std::find(filters.begin(), filters.end(), filter);
            if (!filter.empty() && at != filters.end()) {
                m_request.filterIndex = static_cast<int>(at - filters.begin()) + 1;
            }
        }
    }
    const auto& target = quellix::Target();
    std::optional<quellix::FileDialogAnswer> chosen =
        target ? target(m_request)
               : quellix::RunToolkitDialog(m_request, m_parent ? m_parent->GetSafeHwnd() : nullptr);
    if (!chosen) return IDCANCEL;
    m_path = std::move(chosen->path);
    m_filterIndex = chosen->filterIndex;
    if (!m_memory.empty()) {
        quellix::WriteSetting(m_memory + "/Folder", m_path.parent_path().string());
        // A replacement target may answer with any index, so it is checked before it is used to
        // look up the text.
        if (m_rememberFilter && m_filterIndex >= 1 &&
            m_filterIndex <= static_cast<int>(filters.size())) {
            quellix::WriteSetting(m_memory + "/Filter",
                                  filters[static_cast<std::size_t>(m_filterIndex - 1)]);
        }
    }
    return IDOK;
}
