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
    // The names its files take, for a file chooser: "*.png".
    std::string_view patterns;
    // Opens the source for reading row by row (the reader owns it from then
    // on); null for a kind read whole, which PictureDispatch then reads with
    // `read` into a reader that hands the picture over.
    OpenedPicture (*open)(std::unique_ptr<OwnedByteSource> source,
                          const PictureReadOptions& options) = nullptr;
};

// Whether `head` holds `prefix` at `at`: how most kinds are told.
inline bool HeadHolds(std::span<const std::uint8_t> head, std::string_view prefix,
                      std::size_t at = 0) {
    return head.size() >= at + prefix.size() &&
           std::memcmp(head.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace quellix
