// Reading pictures of every kind this program shows: BMP with its own reader
// and rules (Bgr24 rows), JPEG, PNG, WebP, TIFF and GIF with Debian's
// libraries for them (Rgba32 rows), each kind's reader a peer of the others behind
// PictureDispatch. No toolkit, no GL; safe on any thread. (HEIC and AVIF are
// not read: Debian 12's libheif allocates gigabytes for some small damaged
// files, and dav1d leaks on damaged AVIF.)
//
// The kind is told by the file's first bytes, never by its name. Every byte
// comes through the read seam in pieces of at most ByteSource::kPieceBytes;
// the observer hears progress after each piece (bytes of the file, BMP: bytes
// of its rows) and is asked about cancelling before each piece and between
// bands of decoded rows. Picture-sized buffers come from TryAllocateArray.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "image/PictureDecoder.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "image/RowReader.h"
#include "seams/FileRead.h"

namespace quellix {

// The kind the file's first bytes announce, if it is one read here.
std::optional<PictureKind> SniffPictureKind(std::span<const std::uint8_t> head);

PictureRead ReadPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadOptions& options = {});

// The same over a whole file already in memory (standard input, the fuzzer).
PictureRead DecodePictureBytes(std::span<const std::uint8_t> file,
                               const PictureReadOptions& options = {});

// The file opened for reading row by row (image/RowReader.h): what an export
// streams from. Kinds that cannot give rows as they decode are read whole here.
OpenedPicture OpenPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                              const PictureReadOptions& options = {});
// The same over a whole file in memory, which the reader keeps.
OpenedPicture OpenPictureBytes(std::vector<std::uint8_t> file,
                               const PictureReadOptions& options = {});
// The whole picture of a stream read to its end, such as standard input: only as
// far as the kind's headers say the file runs, or as the largest picture
// read here could take coded (PictureDispatch::ReadStream).
PictureRead ReadPictureStream(int fd, const PictureReadOptions& options = {},
                              std::uint64_t largestCoded = kLargestCodedFile.bytes);
// The same stream opened for reading row by row: its bytes read as
// ReadPictureStream reads them, which the reader then keeps.
OpenedPicture OpenPictureStream(int fd, const PictureReadOptions& options = {},
                                std::uint64_t largestCoded = kLargestCodedFile.bytes);

// For the file chooser: the names of the files read here.
std::string ReadablePicturePatterns();

// What a file of none of the kinds read here is told.
inline constexpr std::string_view kPictureUnknownKindMessage =
    "The file is not a picture this program reads: it is not a BMP, PNG, JPEG, WebP, TIFF or "
    "GIF file.";

}  // namespace quellix
