// What the readers that decode into Rgba32 rows (JPEG, PNG, WebP, TIFF)
// share: one size rule, the picture they decode into, the turn upright by
// the file's orientation, and straight alpha from premultiplied samples.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/ColourProfile.h"
#include "image/Picture.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"

namespace quellix {

// The size the header gives, judged before any pixel is decoded: too large
// to load when its Rgba32 rows would pass 2 GB, then past the caller's
// largest side. Empty when it may be read.
std::string_view SizeRefusal(std::uint64_t width, std::uint64_t height,
                             const PictureReadOptions& options);

// A picture with room for Rgba32 rows of that size, from TryAllocateArray;
// no rows when memory is short.
Picture RgbaPicture(std::int32_t width, std::int32_t height, PictureKind kind);

// Turns a decoded picture upright and hands it over as loaded, with what
// was done with its colours (`colours`, settled here) for its notes; out of
// memory when the turn needs a buffer that cannot be had.
PictureRead UprightRead(Picture picture, int orientation, ColourSettling& colours);

// Straight alpha from premultiplied 8-bit samples, in place, pixel by pixel.
void UnpremultiplyRgba(Picture& picture);

}  // namespace quellix
