/*
 * Copies a rectangle of the root window into memory shared with the X server, so that the pixels
 * need not travel over the connection. The constructor clips the area, creates image and segment
 * and attaches both sides; m_image and `attached` are set last, and the destructor undoes only a
 * completed setup. Every Read refills the same segment, so an earlier span shows the newer pixels,
 * and none may be used after the object is gone. The display must still be open at destruction.
 */
#include "support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

namespace quellix::bench {

// XShmCreateImage keeps a pointer to `info`, so it must stay at one address as long as the image
// lives.
struct ScreenGrab::Shared {
    XShmSegmentInfo info{};
    bool attached = false;
};

namespace {

XImage* AsImage(void* image) { return static_cast<XImage*>(image); }

}  // namespace

ScreenGrab::ScreenGrab(XConnection& x, ScreenRect area)
    : m_x(x), m_area(area), m_shared(std::make_unique<Shared>()) {
    Display* display = x.Get();
    if (!display || !XShmQueryExtension(display)) return;
    const int screen = DefaultScreen(display);
    // A read reaching past the screen is refused: keep to what is on it.
    m_area.x = std::max(area.x, 0);
    m_area.y = std::max(area.y, 0);
    // The right edge less the clipped left one: x = -10 with width 100 gives 90. An area wholly
    // off the screen comes out zero or negative.
    m_area.width = std::min(area.x + area.width, DisplayWidth(display, screen)) - m_area.x;
    m_area.height = std::min(area.y + area.height, DisplayHeight(display, screen)) - m_area.y;
    if (m_area.width <= 0 || m_area.height <= 0) return;
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                    nullptr, &m_shared->info, static_cast<unsigned>(m_area.width),
                                    static_cast<unsigned>(m_area.height));
    if (!image) return;
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return;
    }
    m_shared->info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
               IPC_CREAT | 0600);
    if (m_shared->info.shmid < 0) {
        XDestroyImage(image);
        return;
    }
    void* memory = shmat(m_shared->info.shmid, nullptr, 0);
    // Marked for removal now: it goes when the last of us and the server detach.
    shmctl(m_shared->info.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        XDestroyImage(image);
        return;
    }
    m_shared->info.shmaddr = image->data = static_cast<char*>(memory);
    m_shared->info.readOnly = False;
    if (!XShmAttach(display, &m_shared->info)) {
        // XDestroyImage would free the pixel data, but this is a shared segment and not heap
        // memory.
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(memory);
        return;
    }
    XSync(display, False);
    m_shared->attached = true;
    m_image = image;
}

ScreenGrab::~ScreenGrab() {
    if (!m_shared->attached) return;
    XShmDetach(m_x.Get(), &m_shared->info);
    // Waits until the server has handled the detach before the segment is unmapped here.
    XSync(m_x.Get(), False);
    XImage* image = AsImage(m_image);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(m_shared->info.shmaddr);
}

std::span<const std::uint8_t> ScreenGrab::Read() {
    XImage* image = AsImage(m_image);
    if (!image || !XShmGetImage(m_x.Get(), DefaultRootWindow(m_x.Get()), image, m_area.x, m_area.y,
                                AllPlanes))
        return {};
    // The span includes any padding at the row ends, so row y starts at y * Stride().
    return {reinterpret_cast<const std::uint8_t*>(image->data),
            static_cast<std::size_t>(image->bytes_per_line) * image->height};
}

std::size_t ScreenGrab::Stride() const {
    return m_image ? static_cast<std::size_t>(AsImage(m_image)->bytes_per_line) : 0;
}

}  // namespace quellix::bench
