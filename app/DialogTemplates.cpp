/*
 * Holds the fixed layouts of the two dialogs as compile-time tables and hands them out by
 * reference; the tables live as long as the program, so callers may keep the reference.
 */
#include "app/DialogTemplates.h"

#include <array>

#include "app/Version.h"
#include "app/resource.h"
#include "seams/MessageBox.h"

namespace quellix {
namespace {

// Hand-laid tables: one control per line, as the layouts read.
// clang-format off
constexpr std::array kMainControls = {
    ControlTemplate{IDOK, ControlKind::DefPushButton, "Load BMP", {483, 296, 50, 14}, kTabStop},
    ControlTemplate{IDC_VIEW, ControlKind::StaticText, "", {7, 7, 526, 285}, 0},
    ControlTemplate{IDC_NOISE_SLIDER, ControlKind::Slider, "", {58, 299, 360, 11},
                    kNoTicks | kBothSides | kTabStop},
    ControlTemplate{kStaticId, ControlKind::StaticText, "Noise Level", {17, 299, 37, 8}, 0, 0,
                    IDC_NOISE_SLIDER},
    ControlTemplate{IDC_NOISE_LABEL, ControlKind::StaticText, "Noise:", {429, 299, 51, 12}, 0},
};

// Controls keep 7 units from the edges: the button ends at 483 + 50 = 533 of 540 across and 296 +
// 14 = 310 of 317 down. Resizing the dialog means moving them too.
constexpr DialogTemplate kMainDialog{
    IDD_QUELLIX_DIALOG, "Quellix", {0, 0, 540, 317}, "MS Shell Dlg", 8,
    kSystemMenu | kAppWindow | kAcceptFiles, kMainControls};

// The version line uses the constant that --version prints, so both agree. Several entries share
// kStaticId, so that id cannot single one out.
constexpr std::array kAboutControls = {
    ControlTemplate{kStaticId, ControlKind::Icon, "", {14, 14, 20, 20}, 0, IDR_MAINFRAME},
    ControlTemplate{kStaticId, ControlKind::StaticText, kVersionText, {42, 14, 114, 8},
                    kNoPrefix},
    ControlTemplate{kStaticId, ControlKind::StaticText, "Copyright (C) 2026 Quellix authors",
                    {42, 26, 114, 8}, 0},
    ControlTemplate{IDOK, ControlKind::DefPushButton, "OK", {113, 41, 50, 14}, kTabStop},
    ControlTemplate{kStaticId, ControlKind::StaticText, "quellix@example.org", {17, 47, 76, 8}, 0},
};

// The same margin holds here: the button ends at 113 + 50 = 163 of 170 and 41 + 14 = 55 of 62.
constexpr DialogTemplate kAboutDialog{
    IDD_ABOUTBOX, "About Quellix", {0, 0, 170, 62}, "MS Shell Dlg", 8, kSystemMenu, kAboutControls};

// clang-format on

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainDialog; }
const DialogTemplate& AboutDialogTemplate() { return kAboutDialog; }

}  // namespace quellix
