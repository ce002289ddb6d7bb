// A connection of the benchmark's own to the X server, to look at the screen
// and type as a user would, from outside the program measured. Xlib stays out
// of the headers: its macros clash with Qt's names.
#pragma once

struct _XDisplay;

namespace quellix::bench {

// A rectangle of the X screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XConnection {
public:
    // To the server DISPLAY names; check with Valid().
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Valid() const { return m_display != nullptr; }
    _XDisplay* Get() const { return m_display; }

private:
    _XDisplay* m_display = nullptr;
};

}  // namespace quellix::bench
