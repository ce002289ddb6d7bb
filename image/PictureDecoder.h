// One kind of picture file, as the generic reading layer (PictureDispatch)
// sees it: how it is told from a file's first bytes, and the reader that
// turns a file of that kind into a Picture (or into rows as they are read). Each kind's reader
// gives one; none knows of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "image/ByteSource.h"
#include "image/Picture.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "image/RowReader.h"

namespace quellix {

// The most bytes a picture may take once decoded: its Rgba32 (or Bgr24) rows
// stay within 2 GB, so that every size and offset fits an int32.
inline constexpr std::uint64_t kLargestPictureBytes = 0x7FFFFFFF;

// How far a file of some kind may run, judged from its first bytes: where
// its headers say it ends (`exact`: bytes after that are none of the
// picture's), or else the most that the largest picture read here could take
// coded, past which the file is too large.
struct FileExtent {
    std::uint64_t bytes = 0;
    bool exact = false;
};

// What the largest picture could take coded when the head cannot say: its
// samples at 16 bits (twice its Rgba32 bytes, plus PNG's byte before each
// row) and room for headers, metadata and framing.
inline constexpr FileExtent kLargestCodedFile{2 * kLargestPictureBytes + (std::uint64_t{512} << 20),
                                              false};

struct PictureDecoder {
    PictureKind kind;
    // How many of a file's first bytes the reader wants in its source's
    // head, to tell the kind and, for some, to judge the headers (at most
    // ByteSource::kLargestHead).
    std::size_t headBytes;
    // Whether a file whose first bytes are `head` (fewer than headBytes only
    // when the file is shorter) is of this kind.
    bool (*announces)(std::span<const std::uint8_t> head);
    // Reads the picture from the source; the progress, cancel and largest
    // side of `options` apply. Safe on any thread.
    PictureRead (*read)(ByteSource& source, const PictureReadOptions& options);
    // How far a file with these first bytes may run, for a source whose
    // length nobody knows beforehand (a pipe).
    FileExtent (*extent)(std::span<const std::uint8_t> head);
    // The names its files take, for a file chooser: "*.png".
    std::string_view patterns;
    // Opens the source for reading row by row (the reader owns it from then
    // on); null for a kind read whole, which PictureDispatch then reads with
    // `read` into a reader that hands the picture over.
    OpenedPicture (*open)(std::unique_ptr<OwnedByteSource> source,
                          const PictureReadOptions& options) = nullptr;
};

// The extent of kinds whose head does not say where the file ends.
inline FileExtent LargestCodedExtent(std::span<const std::uint8_t>) { return kLargestCodedFile; }

// Whether `head` holds `prefix` at `at`: how most kinds are told.
inline bool HeadHolds(std::span<const std::uint8_t> head, std::string_view prefix,
                      std::size_t at = 0) {
    return head.size() >= at + prefix.size() &&
           std::memcmp(head.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace quellix
