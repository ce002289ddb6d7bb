// Reads a rectangle of the X screen back from the server, as a user's eye
// would see it: the root window's pixels, through shared memory (MIT-SHM), so
// that a read costs one copy in the server and no transfer over the socket.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "support/XConnection.h"

namespace quellix::bench {

class ScreenGrab {
public:
    // Reads `area` of the screen on `x`, which must outlive the grab. Check
    // with Valid(): the server may lack MIT-SHM or 32-bit pixels.
    ScreenGrab(XConnection& x, ScreenRect area);
    ~ScreenGrab();
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    bool Valid() const { return m_image != nullptr; }
    const ScreenRect& Area() const { return m_area; }
    // Reads the rectangle now: rows of Stride() bytes, blue, green, red and
    // one unused byte a pixel. Valid until the next Read; empty on failure.
    std::span<const std::uint8_t> Read();
    std::size_t Stride() const;

private:
    struct Shared;

    XConnection& m_x;
    ScreenRect m_area;
    std::unique_ptr<Shared> m_shared;
    void* m_image = nullptr;  // the XImage over the shared memory
};

}  // namespace quellix::bench
