// The orientation an EXIF block records (1 to 8), read with libexif.
#pragma once

#include <cstdint>
#include <span>

namespace quellix {

// `exif`: the block as JPEG's APP1 segment holds it (beginning "Exif\0\0")
// or as PNG's eXIf and WebP's EXIF chunks hold it (the TIFF structure
// alone). 1 when it records none or cannot be read: a damaged EXIF block
// spoils no picture.
int ExifOrientation(std::span<const std::uint8_t> exif);

}  // namespace quellix
