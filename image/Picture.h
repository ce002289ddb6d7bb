// A picture in memory, laid out as the BMP reader gives it and as GL reads a
// framebuffer back: 3 bytes per pixel in the order blue, green, red, rows from
// the bottom of the picture up, each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/BmpLoader.h"

namespace quellix {

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer rows;

    std::size_t Stride() const { return BmpRowStride(width); }
    std::size_t Bytes() const { return Stride() * static_cast<std::size_t>(height); }
    // Row `y` counted from the bottom.
    const std::uint8_t* Row(std::int32_t y) const {
        return rows.get() + Stride() * static_cast<std::size_t>(y);
    }
};

}  // namespace quellix
