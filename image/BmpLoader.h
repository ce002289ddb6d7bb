// Reading 24-bit BMP pictures into pixel buffers: from files the user picks and
// from the picture built into the program. No toolkit, no GL.
//
// A pixel buffer holds 3 bytes per pixel in the order blue, green, red, rows
// from the picture's bottom row up, each row padded to a multiple of 4 bytes
// (BmpRowStride): a Bgr24 picture's rows. Files stored top-down are turned
// upright while loading, so every loaded picture has a positive height and
// that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "image/Picture.h"
#include "image/PictureDecoder.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "seams/FileRead.h"

// Reads a 24-bit BMP file. Clears the outputs first; `width` and `height` are
// set from the header just before the pixel buffer is allocated. On failure
// `pixels` stays empty and the user has been told why.
bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 quellix::PixelBuffer& pixels);

// Reads the built-in picture (bitmap resource 130) the same way.
bool LoadBmpResource(std::int32_t& width, std::int32_t& height, quellix::PixelBuffer& pixels);

namespace quellix {

// The BMP reader as one kind among those a picture file may be: files that
// begin with "BM", read into Bgr24 rows; progress counts the bytes of the rows.
const PictureDecoder& BmpDecoder();

// LoadBmpFile's work without the message box, safe on any thread: the file
// read as a BMP whatever its first bytes, through `reader` in pieces,
// telling the options' observer between them; the refusal's text comes back
// instead of being shown.
PictureRead ReadBmpFile(const std::filesystem::path& path, const PreadvFunction& reader,
                        const PictureReadOptions& options = {});

// DecodeBmpBytes's work without the message box.
PictureRead DecodeBmpFile(std::span<const std::uint8_t> file,
                          const PictureReadOptions& options = {});

// The same reading over bytes already in memory, messages included: `file` is
// a whole BMP file, file header first. The loaders and the fuzzer share it.
bool DecodeBmpBytes(std::span<const std::uint8_t> file, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels);

// A picture stored without the 14-byte file header, the way the built-in one
// is: the information header, then the pixel rows right after it.
bool DecodeDibBytes(std::span<const std::uint8_t> dib, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels);

// How many of a file's first bytes the reader needs to judge its headers.
inline constexpr std::size_t kBmpHeadBytes = 138;

// What the user is told when a BMP is refused for its format (the file
// itself, its size and memory are told in the words every kind shares:
// image/PictureMessages.h).
inline constexpr std::string_view kBmpOnly24BitMessage = "Onlys supports 24 bit BMPs";
inline constexpr std::string_view kBmpNotBmpMessage =
    "The file is not a BMP picture: it does not begin with the letters BM.";
inline constexpr std::string_view kBmpNoPixelDataMessage =
    "The file is damaged: its header promises no pixel data.";
inline constexpr std::string_view kBmpTruncatedHeaderMessage =
    "The file is damaged: it ends inside its headers.";
inline constexpr std::string_view kBmpUnknownHeaderMessage =
    "The file's picture header is of a kind this program does not read.";
inline constexpr std::string_view kBmpPlanesMessage =
    "The file is damaged: its header does not give one colour plane.";
inline constexpr std::string_view kBmpCompressedMessage =
    "Only uncompressed 24 bit BMPs are supported.";
inline constexpr std::string_view kBmpEmptySizeMessage =
    "The file is damaged: its picture has a zero size or a negative width.";
inline constexpr std::string_view kBmpBadOffsetMessage =
    "The file is damaged: its pixel data offset points into the headers or past the end.";
inline constexpr std::string_view kBmpTruncatedPixelsMessage =
    "The file is damaged: its pixel data ends before the last row.";

// A picture of BMP rows (Bgr24) as the readers give them.
inline Picture PictureOfBmpRows(std::int32_t width, std::int32_t height, PixelBuffer rows) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = PixelLayout::Bgr24;
    picture.rows = std::move(rows);
    return picture;
}

// Bytes per stored row of a 24-bit picture `width` pixels wide (padded to 4).
constexpr std::size_t BmpRowStride(std::int32_t width) {
    return RowStride(PixelLayout::Bgr24, width);
}

}  // namespace quellix
