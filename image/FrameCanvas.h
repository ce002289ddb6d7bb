// The canvas an animation's frames are drawn on, one after the other, for
// the kinds whose frames cover a part of it (GIF, animated PNG): an Rgba32
// Picture that starts transparent, where a part can be cleared to
// transparent again or kept aside before a frame is drawn and put back after
// it. What is kept aside is that part alone, in a buffer the size of the
// canvas at most, made once and used again: the canvas and the part of the
// one before are all that is held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Picture.h"

namespace quellix {

// A part of the canvas, in pixels from its top-left corner.
struct CanvasRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
};

class FrameCanvas {
public:
    // A transparent canvas of that size; false when memory is short.
    bool Make(std::int32_t width, std::int32_t height, PictureKind kind);

    Picture& Pixels() { return m_picture; }
    const Picture& Pixels() const { return m_picture; }

    // The first of the canvas's pixels at `x` on row `y` (both from the top-left).
    std::uint8_t* At(std::int32_t x, std::int32_t y) {
        return m_picture.Row(m_picture.height - 1 - y) + static_cast<std::size_t>(x) * 4;
    }

    // `rect` as far as it lies on the canvas (empty when not at all); the
    // coordinates may be anything a file says.
    CanvasRect Clip(std::int64_t left, std::int64_t top, std::int64_t width,
                    std::int64_t height) const;

    // Makes `rect` (on the canvas) transparent.
    void Clear(const CanvasRect& rect);
    // Keeps `rect`'s pixels until Restore: false when memory is short.
    bool Keep(const CanvasRect& rect);
    // Puts back what Keep kept.
    void Restore();

private:
    Picture m_picture;
    PixelBuffer m_kept;
    CanvasRect m_keptRect;
};

}  // namespace quellix
