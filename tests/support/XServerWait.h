// Holding on to the shared X server while a test starts its toolkit.
#pragma once

namespace quellix::test {

// The tests share one X server, which resets itself whenever its last client
// has gone; a test that connects during the reset fails to start, and the
// toolkit then ends the process at once. When the program would use X, this
// connects first (trying for up to five seconds) and keeps the connection
// until it is destroyed, so that the server cannot reset between this
// connection and the toolkit's own.
class XServerHold {
public:
    XServerHold();
    ~XServerHold();
    XServerHold(const XServerHold&) = delete;
    XServerHold& operator=(const XServerHold&) = delete;

private:
    void* m_display = nullptr;  // Xlib's Display, kept out of the toolkit's headers
};

}  // namespace quellix::test
