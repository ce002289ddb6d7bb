// What the picture reader hands each kind's decoder, and what the decoders
// share: the rules every kind's refusals follow, so that one fault gets one
// message whatever the kind.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/ByteSource.h"
#include "image/PictureReader.h"

namespace quellix {

PictureRead ReadJpeg(ByteSource& source, const PictureReadOptions& options);
PictureRead ReadPng(ByteSource& source, const PictureReadOptions& options);
PictureRead ReadWebp(ByteSource& source, const PictureReadOptions& options);
PictureRead ReadTiff(ByteSource& source, const PictureReadOptions& options);

PictureRead RefusedRead(std::string_view message);
PictureRead CancelledRead();

// The refusal a failed source calls for (cancelled, a read error, no
// memory); `otherwise` when the source did not fail, the decoder did.
PictureRead SourceOrDecoderRefusal(const ByteSource& source, std::string_view otherwise);

// The size the header gives, judged before any pixel is decoded: too large
// to load when its Rgba32 rows would pass 2 GB (every kind's one rule), then
// past the caller's largest side. Empty when it may be read.
std::string_view SizeRefusal(std::uint64_t width, std::uint64_t height,
                             const PictureReadOptions& options);

// A picture with room for Rgba32 rows of that size, from TryAllocateArray;
// no rows when memory is short.
Picture RgbaPicture(std::int32_t width, std::int32_t height, PictureKind kind);

// Turns a decoded picture upright and hands it over as loaded; out of
// memory when the turn needs a buffer that cannot be had.
PictureRead UprightRead(Picture picture, int orientation);

// Straight alpha from premultiplied 8-bit samples, in place, pixel by pixel.
void UnpremultiplyRgba(Picture& picture);

}  // namespace quellix
