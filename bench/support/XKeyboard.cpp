/*
 * Turns a Key into XTEST press and release events on the caller's connection; PressKey does not
 * check for the extension, so CanFakeKeys comes first.
 */
#include "support/XKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quellix::bench {

bool CanFakeKeys(XConnection& x) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(x.Get(), &event, &error, &major, &minor);
}

void PressKey(XConnection& x, Key key) {
    const KeySym symbol = key == Key::kTab        ? XK_Tab
                          : key == Key::kPageUp   ? XK_Page_Up
                          : key == Key::kPageDown ? XK_Page_Down
                                                  : XK_p;
    const KeyCode code = XKeysymToKeycode(x.Get(), symbol);
    const KeyCode control = XKeysymToKeycode(x.Get(), XK_Control_L);
    // Control goes down before P and up after it, so that P arrives modified and Control is not
    // left held.
    if (key == Key::kControlP) XTestFakeKeyEvent(x.Get(), control, True, CurrentTime);
    XTestFakeKeyEvent(x.Get(), code, True, CurrentTime);
    XTestFakeKeyEvent(x.Get(), code, False, CurrentTime);
    if (key == Key::kControlP) XTestFakeKeyEvent(x.Get(), control, False, CurrentTime);
    // Xlib buffers requests; unflushed, the events could wait here until a later call.
    XFlush(x.Get());
}

}  // namespace quellix::bench
