// Reading 24-bit BMP pictures into pixel buffers: from files the user picks and
// from the picture built into the program. No toolkit, no GL.
//
// A pixel buffer holds 3 bytes per pixel in the order blue, green, red, rows
// from the picture's bottom row up, each row padded to a multiple of 4 bytes
// (BmpRowStride). Files stored top-down are turned upright while loading, so
// every loaded picture has a positive height and that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "image/Picture.h"
#include "seams/FileRead.h"

// Reads a 24-bit BMP file. Clears the outputs first; `width` and `height` are
// set from the header just before the pixel buffer is allocated. On failure
// `pixels` stays empty and the user has been told why.
bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 quellix::PixelBuffer& pixels);

// Reads the built-in picture (bitmap resource 130) the same way.
bool LoadBmpResource(std::int32_t& width, std::int32_t& height, quellix::PixelBuffer& pixels);

namespace quellix {

// What one read of a picture came to.
struct BmpRead {
    enum class Outcome { kLoaded, kRefused, kCancelled };
    Outcome outcome = Outcome::kRefused;
    // As LoadBmpFile leaves its outputs: the header's size from just before
    // the allocation on, 0 x 0 otherwise.
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    // Why the picture was refused, in the words the user is shown.
    std::string message;

    bool Loaded() const { return outcome == Outcome::kLoaded; }
};

// Hears from a file read while it runs, on the thread that reads.
struct BmpReadObserver {
    // After each piece of the pixel rows: bytes read so far, and of how many.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked before each piece; true ends the read as cancelled, nothing kept.
    std::function<bool()> cancelled;
};

// What a caller accepts beyond the file's own rules, judged from the header
// before any row is read.
struct BmpReadLimits {
    // A picture wider or taller than this is refused (0: no limit)...
    std::int32_t maxSide = 0;
    // ... with these words.
    std::string tooLargeMessage;
};

// LoadBmpFile's work without the message box, safe on any thread: reads
// through `reader` in pieces, telling `observer` between them, and returns the
// refusal's text instead of showing it.
BmpRead ReadBmpFile(const std::filesystem::path& path, const PreadvFunction& reader,
                    const BmpReadObserver& observer = {}, const BmpReadLimits& limits = {});

class PictureFile;

// How many of a file's first bytes the reader needs to judge its headers.
inline constexpr std::size_t kBmpHeadBytes = 138;

// The same read of a file already open, whose first bytes (up to
// kBmpHeadBytes, fewer only when the file is shorter) are `head`.
BmpRead ReadOpenedBmpFile(const PictureFile& file, std::span<const std::uint8_t> head,
                          const PreadvFunction& reader, const BmpReadObserver& observer,
                          const BmpReadLimits& limits);

// DecodeBmpBytes's work without the message box.
BmpRead DecodeBmpFile(std::span<const std::uint8_t> file, const BmpReadLimits& limits = {});

// The same reading over bytes already in memory, messages included: `file` is
// a whole BMP file, file header first. The loaders and the fuzzer share it.
bool DecodeBmpBytes(std::span<const std::uint8_t> file, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels);

// A picture stored without the 14-byte file header, the way the built-in one
// is: the information header, then the pixel rows right after it.
bool DecodeDibBytes(std::span<const std::uint8_t> dib, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels);

// What the user is told when a picture is refused.
inline constexpr std::string_view kBmpOnly24BitMessage = "Onlys supports 24 bit BMPs";
// Followed by the system's reason and a full stop.
inline constexpr std::string_view kBmpCannotOpenMessage = "The file cannot be opened: ";
inline constexpr std::string_view kBmpCannotReadMessage = "The file cannot be read: ";
inline constexpr std::string_view kBmpEmptyMessage = "The file is empty.";
inline constexpr std::string_view kBmpNotBmpMessage =
    "The file is not a BMP picture: it does not begin with the letters BM.";
inline constexpr std::string_view kBmpNoPixelDataMessage =
    "The file is damaged: its header promises no pixel data.";
inline constexpr std::string_view kBmpOutOfMemoryMessage =
    "There is not enough memory to load the picture.";
inline constexpr std::string_view kBmpNotRegularFileMessage =
    "The file cannot be read: it is not a regular file.";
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
inline constexpr std::string_view kBmpTooLargeMessage = "The picture is too large to load.";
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
