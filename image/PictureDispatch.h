// The generic layer over the readers of several kinds of picture file: the
// kind told by the file's first bytes, never by its name, and the file handed
// to the reader of that kind. It knows no kind itself; its caller says which
// readers it has, in the order they are asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/PictureDecoder.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "image/RowReader.h"
#include "seams/FileRead.h"

namespace quellix {

class PictureDispatch {
public:
    // `unknownKindMessage`: what a file that none of `decoders` announces
    // is told. Both must outlive the dispatch.
    PictureDispatch(std::span<const PictureDecoder* const> decoders,
                    std::string_view unknownKindMessage);

    // The first of the decoders the file's first bytes announce; null when none.
    const PictureDecoder* DecoderFor(std::span<const std::uint8_t> head) const;

    // The whole picture, upright (read through the same readers as Open).
    PictureRead ReadFile(const std::filesystem::path& path, const PreadvFunction& reader,
                         const PictureReadOptions& options) const;
    // The same over a whole file already in memory.
    PictureRead DecodeBytes(std::span<const std::uint8_t> file,
                            const PictureReadOptions& options) const;
    // The same over a stream read to its end (a pipe, a terminal, a device),
    // whose length nobody knows beforehand: read only as far as its kind's
    // headers say the file runs, or, where they cannot say, at most
    // `largestCoded` bytes (the most the largest picture takes coded) before
    // it is refused as too large. A stream of no kind read here is refused
    // from its first bytes.
    PictureRead ReadStream(int fd, const PictureReadOptions& options,
                           std::uint64_t largestCoded = kLargestCodedFile.bytes) const;

    // The file opened for reading row by row: its header read and judged,
    // none of its rows yet (but for a kind read whole, which has read them
    // all). The options' observer and largest side apply to every later
    // read too.
    OpenedPicture OpenFile(const std::filesystem::path& path, const PreadvFunction& reader,
                           const PictureReadOptions& options) const;
    // The same over a file in memory: `file`, the caller's for as long as the
    // reader lives, or held by `keep`.
    OpenedPicture OpenBytes(std::span<const std::uint8_t> file, const PictureReadOptions& options,
                            std::shared_ptr<const void> keep = {}) const;
    // The same over a stream, its bytes read as ReadStream reads them.
    OpenedPicture OpenStream(int fd, const PictureReadOptions& options,
                             std::uint64_t largestCoded = kLargestCodedFile.bytes) const;

    // The names of the files read, for a file chooser, space-separated.
    std::string Patterns() const;

private:
    OpenedPicture Open(std::unique_ptr<OwnedByteSource> source,
                       const PictureReadOptions& options) const;

    std::span<const PictureDecoder* const> m_decoders;
    std::string_view m_unknownKindMessage;
    std::size_t m_headBytes = 0;  // the most any decoder wants
};

}  // namespace quellix
