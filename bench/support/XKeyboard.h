// Key presses through the X server's own input path (the XTEST extension),
// as a keyboard makes them: the server sends them to the window that has the
// keyboard, and the toolkit reads them from its connection.
#pragma once

#include "support/XConnection.h"

namespace quellix::bench {

enum class Key { kTab, kPageUp, kPageDown, kControlP };

// Whether the server offers XTEST.
bool CanFakeKeys(XConnection& x);

// Presses and releases `key` (kControlP: P with Control held); returns once
// every event is sent to the server.
void PressKey(XConnection& x, Key key);

}  // namespace quellix::bench
