#include "support/XConnection.h"

#include <X11/Xlib.h>

namespace quellix::bench {
namespace {

// A window may go between two requests about it (the program measured ends,
// or closes a progress window): such errors are expected, and Xlib's own
// handler would end the benchmark.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XConnection::XConnection() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreError); }

XConnection::~XConnection() {
    if (m_display) XCloseDisplay(m_display);
}

}  // namespace quellix::bench
