// Keyboard shortcuts of a window, and the window menu opened from the keyboard.
#pragma once

#include <functional>
#include <string_view>

class CWnd;

namespace quellix {

// Runs `command` when `keys` ("Ctrl+S", "F5", "Shift+F10") are pressed while
// `window` is the active window and no modal box is over it.
void AddShortcut(CWnd& window, std::string_view keys, std::function<void()> command);

// Asks `window` for its context menu as the Menu key does: at the widget
// that has the keyboard focus.
void OpenContextMenuFromKeyboard(CWnd& window);

}  // namespace quellix
