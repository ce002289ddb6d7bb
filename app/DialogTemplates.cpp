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

// How the main dialog's controls follow a resize, in the order above: the
// view takes all the room gained or lost; the bottom row keeps its distance
// to the bottom edge, Load BMP and the level label to the right edge, the
// caption to the left, and the slider takes the width between.
constexpr std::array kMainResizing = {
    ControlResize{100, 100, 0, 0},  // Load BMP
    ControlResize{0, 0, 100, 100},  // the view
    ControlResize{0, 100, 100, 0},  // the slider
    ControlResize{0, 100, 0, 0},    // its caption
    ControlResize{100, 100, 0, 0},  // the level label
};

// The smallest window keeps the bottom row's texts whole with a slider of 140
// units, and the view at 306 x 168 units: 560 x 325 pixels with the usual
// 8-point font, which leaves a 1024 x 600 screen room for a title bar and a
// panel even with a much larger font.
constexpr DialogTemplate kMainDialog{
    IDD_QUELLIX_DIALOG, "Quellix", {0, 0, 540, 317}, "MS Shell Dlg", 8,
    kSystemMenu | kMaximizeBox | kResizable | kAppWindow | kAcceptFiles, kMainControls,
    kMainResizing, {320, 200}};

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
