// WebP through libwebp, and libwebpmux for what goes beside the picture:
// lossy at the caller's quality or lossless, alpha kept, the profile in an
// ICCP chunk and the description as the EXIF ImageDescription (tag 270, as
// in TIFF; ImageMagick 6 refuses WebP's XMP chunk with a warning, whatever
// it holds). libwebp encodes a
// whole picture at once, on one thread: the bands are rendered on workers
// into its picture, lossless as ARGB words (4 bytes a pixel), lossy straight
// as its 4:2:0 planes (1.5 bytes a pixel, 2.5 with alpha) through libwebp's
// own conversion of each band, which it would otherwise make on its one
// thread; the compressed file is assembled in memory before it goes to the
// sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/PictureEncoding.h"

namespace quellix {

// `refusal`, when given, says why libwebp could not code the picture (empty
// when memory was short, or the work was stopped).
bool WriteWebp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink,
               std::string* refusal = nullptr);

// The EXIF block (a little-endian TIFF header and one directory, without
// the "Exif" prefix, as WebP holds it) that carries `description` as
// ImageDescription, up to its first zero byte.
std::vector<std::uint8_t> ExifDescription(std::string_view description);

}  // namespace quellix
