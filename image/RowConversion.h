// One row of a picture, in either of its layouts, turned into the pixels a
// kind of file (or anything else that takes one fixed order) stores. Where
// the output holds no alpha, transparent pixels are laid over white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Picture.h"

namespace quellix {

enum class StoredPixels {
    Rgb,     // red, green, blue
    Rgba,    // red, green, blue, alpha (not premultiplied)
    Bgr,     // blue, green, red
    Argb32,  // one native 32-bit word per pixel, 0xAARRGGBB
};

constexpr std::size_t StoredBytesPerPixel(StoredPixels pixels) {
    return pixels == StoredPixels::Rgba || pixels == StoredPixels::Argb32 ? 4 : 3;
}

// Converts `width` pixels of `layout` from `in` to `out` (which must not
// overlap unless both are 4 bytes a pixel and in == out). An `opaque`
// source gets alpha 255 wherever the output has alpha.
void ConvertRow(const std::uint8_t* in, PixelLayout layout, bool opaque, std::uint8_t* out,
                StoredPixels pixels, std::int32_t width);

}  // namespace quellix
