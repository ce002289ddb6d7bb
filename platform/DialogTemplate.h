// Dialog templates: a dialog and its controls described in dialog units.
//
// Dialog units scale with the dialog's font: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height
// (the "base units"). A template says where things go; the dialog layer turns
// it into widgets at the matching pixel rectangles.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quellix {

// Control id of controls nobody refers to.
inline constexpr int kStaticId = -1;

enum class ControlKind {
    DefPushButton,  // the button Enter presses
    PushButton,
    StaticText,
    Slider,  // horizontal
    Icon,    // shows the icon resource named by the control's resource id
};

// Style bits of dialogs and controls.
enum Style : std::uint32_t {
    kSystemMenu = 1u << 0,   // caption with a window menu
    kMinimizeBox = 1u << 1,  // absent bits mean: no such box
    kMaximizeBox = 1u << 2,
    kResizable = 1u << 3,    // the user may resize it; its template says how controls follow
    kAppWindow = 1u << 4,    // its own taskbar entry
    kAcceptFiles = 1u << 5,  // files dropped on it reach OnDropFiles
    kTabStop = 1u << 8,
    kNoPrefix = 1u << 9,  // "&" is shown, not an access key
    kNoTicks = 1u << 10,
    kBothSides = 1u << 11,  // slider thumb without a pointing side
};

struct DluRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct BaseUnits {
    int cx = 0;  // average character width in pixels
    int cy = 0;  // character height in pixels
};

struct ControlTemplate {
    int id = kStaticId;
    ControlKind kind = ControlKind::StaticText;
    std::string_view text;
    DluRect rect;
    std::uint32_t style = 0;
    int resourceId = 0;  // icon controls: the icon to show
    // Static text: the control it names (its label for screen readers and
    // its access key), as a caption placed beside that control; 0 for none.
    int labelFor = 0;
};

struct DluSize {
    int cx = 0;
    int cy = 0;
};

// How a control follows a resize of its dialog: the shares, in percent, of
// the width and height the dialog gained or lost by which the control moves
// (moveX, moveY) and grows (sizeX, sizeY). All zero keeps it where the
// template puts it; {100, 100, 0, 0} keeps its distance to the bottom-right
// corner; {0, 0, 100, 100} gives it all the room.
struct ControlResize {
    int moveX = 0;
    int moveY = 0;
    int sizeX = 0;
    int sizeY = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string_view caption;
    DluRect rect;
    std::string_view fontFace;
    int fontPointSize = 8;
    std::uint32_t style = 0;
    std::span<const ControlTemplate> controls;
    // A resizable dialog: how each control follows, one entry per control in
    // the same order (controls without one stay), and the smallest client
    // area the window may take.
    std::span<const ControlResize> resizing = {};
    DluSize minimum = {};
};

// a * b / c rounded to the nearest integer, halves away from zero.
constexpr int MulDivRound(int a, int b, int c) {
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

constexpr PixelRect MapDialogRect(const DluRect& r, BaseUnits units) {
    const int left = MulDivRound(r.x, units.cx, 4);
    const int top = MulDivRound(r.y, units.cy, 8);
    const int right = MulDivRound(r.x + r.cx, units.cx, 4);
    const int bottom = MulDivRound(r.y + r.cy, units.cy, 8);
    return {left, top, right - left, bottom - top};
}

}  // namespace quellix
