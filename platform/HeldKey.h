// A key that acts for as long as it is held down in a window, such as the
// key that shows a picture without its effect until it is let go.
//
// `pressed` runs when the key goes down in the window (whichever of its
// controls has the keyboard), `released` when it comes up, or when the
// window stops being the active one while the key is down (its release then
// goes elsewhere). The keyboard's auto-repeat, which sends the key again and
// again while it is held (on X11 with a release before each press), is not
// heard: held is one press and one release. The key's events go to no
// control of the window.
#pragma once

#include <functional>
#include <string_view>

class CWnd;

namespace quellix {

// `key` as a shortcut names it ("\\", "Space"); modifiers held with it do not
// matter, so that a key typed with AltGr or Shift on some layouts works the same.
void AddHeldKey(CWnd& window, std::string_view key, std::function<void()> pressed,
                std::function<void()> released);

}  // namespace quellix
