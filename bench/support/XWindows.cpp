/*
 * Polls the window tree for a viewable window with the wanted process id and title, and moves or
 * focuses a window so found. WaitForWindowOf starts a fresh Search from the root each round;
 * Search filters by PidOf, then by TitleOf when a title is given, and keeps the largest match in
 * `best`. MoveWindow and FocusWindow end in XSync, so the server has handled the request when they
 * return.
 */
#include "support/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace quellix::bench {
namespace {

std::optional<unsigned long> PidOf(Display* display, Window window, Atom pidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> pid;
    // Xlib hands format 32 items back as longs, eight bytes each on 64-bit Linux, hence the read
    // through unsigned long. A window without the property still gives Success, but no items, and
    // so no pid.
    if (data && format == 32 && items == 1) pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

std::string TitleOf(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return {};
    std::string title = name;
    XFree(name);
    return title;
}

// Top-level windows are the root's children, or (under a window manager)
// their frames' children: searched two levels down.
void Search(Display* display, Window parent, int depth, pid_t pid, const std::string& title,
            Atom pidAtom, std::optional<ProgramWindow>& best) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        const auto owner = PidOf(display, children[i], pidAtom);
        if (owner && *owner == static_cast<unsigned long>(pid) &&
            (title.empty() || TitleOf(display, children[i]) == title)) {
            int x = 0;
            int y = 0;
            Window child = 0;
            // The attributes' own x and y are relative to the parent, which may be a frame;
            // translating the window's corner (0, 0) gives its place on the root.
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
            const ProgramWindow found{children[i], {x, y, attributes.width, attributes.height}};
            // By area: 800 x 600 (480000) replaces 200 x 100 (20000). Of equal areas the first
            // found stays.
            if (!best || static_cast<long>(found.area.width) * found.area.height >
                             static_cast<long>(best->area.width) * best->area.height)
                best = found;
        } else if (depth > 0) {
            Search(display, children[i], depth - 1, pid, title, pidAtom, best);
        }
    }
    if (children) XFree(children);
}

}  // namespace

std::optional<ProgramWindow> WaitForWindowOf(XConnection& x, pid_t pid,
                                             std::chrono::milliseconds timeout,
                                             const std::string& title) {
    Display* display = x.Get();
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<ProgramWindow> best;
        Search(display, DefaultRootWindow(display), 1, pid, title, pidAtom, best);
        if (best) return best;
        // Tested after the search, so even a zero timeout looks once.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void MoveWindow(XConnection& x, const ProgramWindow& window, int left, int top) {
    XMoveWindow(x.Get(), window.id, left, top);
    XSync(x.Get(), False);
}

void FocusWindow(XConnection& x, const ProgramWindow& window) {
    XSetInputFocus(x.Get(), window.id, RevertToPointerRoot, CurrentTime);
    XSync(x.Get(), False);
}

}  // namespace quellix::bench
