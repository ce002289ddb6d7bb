// The readers of the kinds read with Debian's libraries for them, each one
// kind's decoder for PictureDispatch: JPEG (libjpeg-turbo), PNG (libpng),
// WebP (libwebp), TIFF (libtiff) and GIF (giflib), each into upright Rgba32
// rows with the file's EXIF orientation (TIFF: its Orientation tag) applied and
// the colour profile settled by one rule for all (image/ColourProfile.h); and
// the words of their refusals.
#pragma once

#include <string_view>

#include "image/PictureDecoder.h"

namespace quellix {

// Files that begin FF D8 FF.
const PictureDecoder& JpegDecoder();
// Files that begin with PNG's eight-byte signature.
const PictureDecoder& PngDecoder();
// RIFF files of form WEBP.
const PictureDecoder& WebpDecoder();
// Classic TIFF and BigTIFF, either byte order.
const PictureDecoder& TiffDecoder();
// GIF87a and GIF89a: the first image on the logical screen, as a viewer shows
// it before anything moves.
const PictureDecoder& GifDecoder();

inline constexpr std::string_view kJpegDamagedMessage =
    "The file is damaged: its JPEG data cannot be decoded.";
inline constexpr std::string_view kJpegCutMessage =
    "The file is damaged: it ends inside its JPEG data.";
inline constexpr std::string_view kJpegUnsupportedMessage =
    "The file's JPEG picture is of a kind this program does not read.";
inline constexpr std::string_view kJpegUnknownColoursMessage =
    "The file's JPEG picture has colours of a kind this program does not read.";
inline constexpr std::string_view kPngChecksumMessage =
    "The file is damaged: a part of its PNG data fails its checksum.";
inline constexpr std::string_view kPngCutMessage =
    "The file is damaged: it ends inside its PNG data.";
inline constexpr std::string_view kPngDamagedMessage =
    "The file is damaged: its PNG data cannot be decoded.";
inline constexpr std::string_view kWebpCutMessage =
    "The file is damaged: it ends inside its WebP data.";
inline constexpr std::string_view kWebpDamagedMessage =
    "The file is damaged: its WebP data cannot be decoded.";
inline constexpr std::string_view kWebpUnsupportedMessage =
    "The file's WebP picture is of a kind this program does not read.";
inline constexpr std::string_view kTiffCutMessage =
    "The file is damaged: it ends inside its TIFF data.";
inline constexpr std::string_view kTiffDamagedMessage =
    "The file is damaged: its TIFF data cannot be decoded.";
inline constexpr std::string_view kTiffUnsupportedMessage =
    "The file's TIFF picture is of a kind this program does not read.";
inline constexpr std::string_view kGifCutMessage =
    "The file is damaged: it ends inside its GIF data.";
inline constexpr std::string_view kGifDamagedMessage =
    "The file is damaged: its GIF data cannot be decoded.";

}  // namespace quellix
