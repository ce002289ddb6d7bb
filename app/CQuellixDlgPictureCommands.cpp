// The main dialog's commands on what it shows: save and copy the displaced
// picture at the picture's own size, step through the patterns, type a seed,
// and wrap lookups around the edges or not. They sit in the window menu above
// its own entries and on the usual shortcuts.
#include <limits>

#include "app/CQuellixDlg.h"
#include "app/DisplayName.h"
#include "app/Messages.h"
#include "app/PictureCommands.h"
#include "app/PictureExport.h"
#include "app/resource.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/NumberEntry.h"
#include "platform/Shortcut.h"
#include "platform/StandardFolders.h"

namespace commands = quellix::picture_commands;

void CQuellixDlg::AddPictureCommands() {
    if (CMenu* menu = GetSystemMenu(false)) {
        menu->InsertMenu(0, MF_STRING, IDM_SAVE_PICTURE, commands::kSaveItem);
        menu->InsertMenu(1, MF_STRING, IDM_COPY_PICTURE, commands::kCopyItem);
        menu->InsertMenu(2, MF_STRING, IDM_NEW_PATTERN, commands::kNewPatternItem);
        menu->InsertMenu(3, MF_STRING, IDM_PREVIOUS_PATTERN, commands::kPreviousPatternItem);
        menu->InsertMenu(4, MF_STRING, IDM_PATTERN_SEED, commands::kPatternSeedItem);
        menu->InsertMenu(5, MF_STRING, IDM_WRAP_EDGES, commands::kWrapEdgesItem);
        menu->InsertMenu(6, MF_SEPARATOR);
    }
    // Through the system command, as the menu's entries arrive.
    const std::pair<const char*, unsigned> shortcuts[] = {
        {commands::kSaveShortcut, IDM_SAVE_PICTURE},
        {commands::kCopyShortcut, IDM_COPY_PICTURE},
        {commands::kNewPatternShortcut, IDM_NEW_PATTERN},
        {commands::kPreviousPatternShortcut, IDM_PREVIOUS_PATTERN},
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
        case IDM_PREVIOUS_PATTERN:
            OnPreviousPattern();
            return true;
        case IDM_PATTERN_SEED:
            OnPatternSeed();
            return true;
        case IDM_WRAP_EDGES:
            OnWrapAroundEdges();
            return true;
        default:
            return false;
    }
}

quellix::PictureFormat CQuellixDlg::ProposedFormat() const {
    // The kind of the file the picture came from, when it can be written;
    // the built-in picture is offered as PNG.
    const auto& picture = m_Document.ShownPicture();
    if (m_Document.SourceFile().empty() || !picture) return quellix::PictureFormat::Png;
    return commands::FormatOfKind(picture->kind);
}

std::string CQuellixDlg::ProposedFileName() const {
    return quellix::ProposedPictureFileName(m_Document.SaveName(), m_Document.Level(),
                                            m_Document.Seed(), ProposedFormat());
}

std::optional<quellix::Picture> CQuellixDlg::RenderPicture() {
    // The document's level, whether or not a long rebuild has brought every
    // row of the view to it yet.
    std::optional<quellix::Picture> picture = quellix::RenderPicture(m_Document.Snapshot());
    if (!picture) AfxMessageBox(commands::kNotDrawn);
    return picture;
}

void CQuellixDlg::OnSavePictureAs() {
    // What is saved is what the proposed name describes: picture, level and
    // seed taken together now, whatever changes while the chooser is open.
    const quellix::PictureToExport picture = m_Document.Snapshot();
    const quellix::PictureFormat proposedFormat = ProposedFormat();
    const std::string proposed = ProposedFileName();
    CFileDialog dialog(false, nullptr, proposed.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       commands::kSaveFilter, this);
    dialog.SetInitialDirectory(m_Document.SaveFolder().empty() ? quellix::PicturesFolder()
                                                               : m_Document.SaveFolder());
    dialog.SetFilterIndex(commands::FilterIndexOf(proposedFormat));
    // The folder saved to last wins over the picture's own; the kind stays
    // the picture's.
    dialog.RememberAs("SaveChooser", false);
    if (dialog.DoModal() != IDOK) return;

    std::filesystem::path target = dialog.GetPathName();
    // A name of no kind this program writes gets the chosen filter's extension.
    const quellix::PictureFormat chosen = commands::FormatOfFilter(dialog.GetFilterIndex());
    std::optional<quellix::PictureFormat> format = quellix::PictureFormatOfName(target);
    if (!format) {
        target += std::string(quellix::ExtensionOf(chosen));
        format = chosen;
    }
    if (!picture.Valid()) {
        AfxMessageBox(commands::kNotDrawn);
        return;
    }
    const quellix::EncodeOptions options = quellix::OptionsFor(picture, *format, std::nullopt);
    const std::string name = quellix::DisplayName(target.filename());
    // A save still running for an earlier command is left to finish.
    m_Saves.push_back(std::make_unique<quellix::BackgroundTask<quellix::ExportOutcome>>(
        this, "Saving " + name,
        [name](std::uint64_t done, std::uint64_t total) {
            return commands::Describe("Saving " + name, done, total);
        },
        [picture, target, format = *format, options](const quellix::WorkProgress& progress) {
            return quellix::ExportPicture(picture, target, format, options, &progress);
        },
        [this, target](quellix::ExportOutcome outcome) {
            // This save is over (and no longer pending); the others go on.
            m_Saves.remove_if([](const auto& save) { return !save->IsPending(); });
            if (!outcome.written && !outcome.cancelled) {
                AfxMessageBox(commands::kNotSaved + quellix::DisplayName(target) + ": " +
                              outcome.reason);
            }
        }));
}

void CQuellixDlg::OnCopyPicture() {
    const quellix::PictureToExport picture = m_Document.Snapshot();
    m_pCopy = std::make_unique<quellix::BackgroundTask<std::optional<quellix::Picture>>>(
        this, "Copying the picture",
        [](std::uint64_t done, std::uint64_t total) {
            return commands::Describe("Copying the picture", done, total);
        },
        [picture](const quellix::WorkProgress& progress) {
            return quellix::RenderPicture(picture, &progress);
        },
        [](std::optional<quellix::Picture> rendered) {
            if (!rendered) {
                AfxMessageBox(commands::kNotDrawn);
                return;
            }
            quellix::CopyPictureToClipboard(*rendered);
        });
}

void CQuellixDlg::OnInitMenuPopup(CMenu* popupMenu, unsigned /*index*/, bool /*systemMenu*/) {
    popupMenu->EnableMenuItem(
        IDM_PREVIOUS_PATTERN,
        MF_BYCOMMAND | (m_Document.HasPreviousPattern() ? MF_ENABLED : MF_GRAYED));
    popupMenu->CheckMenuItem(
        IDM_WRAP_EDGES,
        MF_BYCOMMAND |
            (m_Document.Edges() == quellix::EdgeMode::kWrap ? MF_CHECKED : MF_UNCHECKED));
}

void CQuellixDlg::ShowPatternStep(bool stepped) {
    if (!stepped) {
        // No memory for the pattern's table: the old one stays.
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
        return;
    }
    BuildNoiseTexture();
    ShowChanges();
}

void CQuellixDlg::OnNewPattern() { ShowPatternStep(m_Document.NextPattern()); }

void CQuellixDlg::OnPreviousPattern() {
    // At the run's first pattern there is nothing to go back to.
    if (!m_Document.HasPreviousPattern()) return;
    ShowPatternStep(m_Document.PreviousPattern());
}

void CQuellixDlg::OnPatternSeed() {
    quellix::NumberRequest request;
    request.title = commands::kPatternSeedTitle;
    request.prompt = commands::kPatternSeedPrompt;
    request.value = m_Document.Seed();
    request.highest = std::numeric_limits<std::uint32_t>::max();
    const std::optional<std::uint32_t> seed = quellix::AskForNumber(this, request);
    if (!seed || *seed == m_Document.Seed()) return;
    ShowPatternStep(m_Document.TypedPattern(*seed));
}

void CQuellixDlg::OnWrapAroundEdges() {
    // The view shows it at once; Save and Copy take it with their snapshot,
    // and the menu's check mark when it next opens.
    m_Document.SetEdgeMode(m_Document.Edges() == quellix::EdgeMode::kWrap
                               ? quellix::EdgeMode::kClamp
                               : quellix::EdgeMode::kWrap);
    ShowChanges();
}
