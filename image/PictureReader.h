// Reading pictures of every kind this program shows: BMP with its own reader
// and rules, JPEG, PNG, WebP and TIFF with Debian's libraries for them. No
// toolkit, no GL; safe on any thread. (HEIC and AVIF are not read: Debian
// 12's libheif allocates gigabytes for some small damaged files, and dav1d
// leaks on damaged AVIF.)
//
// The kind is told by the file's first bytes, never by its name. A BMP file
// keeps the BMP reader's rules and messages and its Bgr24 rows; every other
// kind is read into Rgba32 rows (straight alpha, bottom row first), turned
// upright by its EXIF orientation (TIFF: its Orientation tag), with its ICC profile's bytes kept as
// the file held them and its pixels left in the file's colour space.
//
// Every byte comes through the read seam in pieces of at most 256 KiB; the
// observer hears progress after each piece (bytes of the file, BMP: bytes of
// its rows) and is asked about cancelling before each piece and between
// bands of decoded rows. Picture-sized buffers come from TryAllocateArray.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/BmpLoader.h"
#include "image/Picture.h"
#include "seams/FileRead.h"

namespace quellix {

struct PictureRead {
    enum class Outcome { kLoaded, kRefused, kCancelled };
    Outcome outcome = Outcome::kRefused;
    Picture picture;  // when loaded
    // Why refused, in the words the user is shown; empty when cancelled.
    std::string message;

    bool Loaded() const { return outcome == Outcome::kLoaded; }
};

struct PictureReadOptions {
    // Progress and cancel, as for BMP files.
    BmpReadObserver observer;
    // A picture wider or taller than this is refused from its header, before
    // its pixels are read (0: no limit)...
    std::int32_t maxSide = 0;
    // ... with these words (the caller's, e.g. naming the driver's limit).
    std::string tooLargeMessage;
};

// The kind the file's first bytes announce, if it is one read here.
std::optional<PictureKind> SniffPictureKind(std::span<const std::uint8_t> head);

PictureRead ReadPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadOptions& options = {});

// The same over a whole file already in memory (standard input, the fuzzer).
PictureRead DecodePictureBytes(std::span<const std::uint8_t> file,
                               const PictureReadOptions& options = {});

// For the file chooser: the names of the files read here.
std::string ReadablePicturePatterns();

// What the user is told when a picture is refused (besides the BMP reader's
// messages, which every kind shares for the file itself: it cannot be opened
// or read, is empty, is not a regular file, is too large, memory is short).
inline constexpr std::string_view kPictureUnknownKindMessage =
    "The file is not a picture this program reads: it is not a BMP, PNG, JPEG, WebP or TIFF "
    "file.";
inline constexpr std::string_view kJpegDamagedMessage =
    "The file is damaged: its JPEG data cannot be decoded.";
inline constexpr std::string_view kJpegCutMessage =
    "The file is damaged: it ends inside its JPEG data.";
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

}  // namespace quellix
