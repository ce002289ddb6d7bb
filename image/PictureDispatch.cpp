/*
 * Picks the first reader that recognises a file's opening bytes and hands it the source, whether
 * that comes from a path, from memory or from a descriptor. The three ways in meet in Open: a
 * stream is first gathered in memory and then goes on through OpenBytes, which is given a share in
 * the gathered block. The calls that return a whole picture open it in the same way and then pass
 * the result through ReadWhole. Failures travel as a refusal inside the returned value.
 */
#include "image/PictureDispatch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "image/PictureMessages.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

// The bytes of a stream as they arrive, in one block grown as they do.
class StreamBytes {
public:
    // The descriptor stays the caller's: it is read here but not closed.
    explicit StreamBytes(int fd) : m_fd(fd) {}

    // The span holds only until the next ReadUpTo, since growing may move the block.
    std::span<const std::uint8_t> Bytes() const { return {m_block.get(), m_size}; }
    bool AtEnd() const { return m_atEnd; }
    int Error() const { return m_error; }
    bool OutOfMemory() const { return m_outOfMemory; }

    // Reads until `wanted` bytes are in or the stream ends; false on a read
    // error or when memory is short.
    bool ReadUpTo(std::uint64_t wanted) {
        // `wanted` counts from the start of the stream, not from the last call, so a later call
        // with a larger number carries on where the earlier one stopped.
        while (m_size < wanted && !m_atEnd) {
            if (m_size == m_capacity && !Grow(wanted)) return false;
            // Bounded by `wanted` as well as by the block, so that bytes past it stay in the
            // stream.
            const auto room = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_capacity - m_size, wanted - m_size));
            const ssize_t got = ::read(m_fd, m_block.get() + m_size, room);
            if (got > 0) {
                m_size += static_cast<std::size_t>(got);
            } else if (got == 0) {
                m_atEnd = true;
            } else if (errno == EAGAIN) {
                // A stream opened without blocking: wait for its next bytes.
                pollfd watched{m_fd, POLLIN, 0};
                ::poll(&watched, 1, -1);
            } else if (errno != EINTR) {
                // Kept at once, because later calls may overwrite errno.
                m_error = errno;
                return false;
            }
        }
        return true;
    }

private:
    // Twice as large each time (the pages are remapped, not copied), never
    // past what is wanted.
    bool Grow(std::uint64_t wanted) {
        constexpr std::size_t kFirst = std::size_t{1} << 20;
        // Called only with a full block smaller than `wanted`, so the block does grow. With 5 MiB
        // wanted after a 32-byte head, the sizes go 32 bytes, 1 MiB, 2 MiB, 4 MiB and then 5 MiB
        // rather than 8.
        const auto next = static_cast<std::size_t>(
            std::min<std::uint64_t>(wanted, std::max(kFirst, 2 * m_capacity)));
        if (!TryResizeBlock(m_block, next)) {
            m_outOfMemory = true;
            return false;
        }
        m_capacity = next;
        return true;
    }

    int m_fd;
    GrowableBlock m_block;
    std::size_t m_size = 0;
    // m_size never passes this; the two being equal is what makes ReadUpTo grow the block.
    std::size_t m_capacity = 0;
    bool m_atEnd = false;
    bool m_outOfMemory = false;
    int m_error = 0;
};

}  // namespace

PictureDispatch::PictureDispatch(std::span<const PictureDecoder* const> decoders,
                                 std::string_view unknownKindMessage)
    : m_decoders(decoders), m_unknownKindMessage(unknownKindMessage) {
    for (const PictureDecoder* decoder : m_decoders) {
        // A decoder's wish is cut to the largest head a ByteSource gives, so one large headBytes
        // cannot raise the common head above that.
        m_headBytes = std::max(m_headBytes, std::min(decoder->headBytes, ByteSource::kLargestHead));
    }
}

const PictureDecoder* PictureDispatch::DecoderFor(std::span<const std::uint8_t> head) const {
    for (const PictureDecoder* decoder : m_decoders) {
        // Each decoder sees at most the bytes it asked for, and fewer when the file is shorter, so
        // `announces` must cope with a short or empty span. The order of the list settles a head
        // that two would accept.
        if (decoder->announces(head.first(std::min(head.size(), decoder->headBytes)))) {
            return decoder;
        }
    }
    return nullptr;
}

OpenedPicture PictureDispatch::Open(std::unique_ptr<OwnedByteSource> source,
                                    const PictureReadOptions& options) const {
    OpenedPicture opened;
    const PictureDecoder* decoder = DecoderFor(source->Source().Head());
    if (!decoder) {
        opened.refusal = RefusedRead(m_unknownKindMessage);
        return opened;
    }
    // A decoder with an `open` takes over the source and serves rows later. One without it reads
    // the picture now, while the source is still held here, and the finished picture is wrapped to
    // look like an opened one.
    if (decoder->open) return decoder->open(std::move(source), options);
    PictureRead read = decoder->read(source->Source(), options);
    // Whatever the reader left unread (a trailer, chunks it skipped) is done with.
    if (read.Loaded()) source->Source().Finish();
    return OpenedWhole(std::move(read));
}

OpenedPicture PictureDispatch::OpenFile(const std::filesystem::path& path,
                                        const PreadvFunction& reader,
                                        const PictureReadOptions& options) const {
    OpenedPicture opened;
    std::unique_ptr<OwnedByteSource> source =
        OwnedByteSource::OpenFile(path, reader, options.observer, m_headBytes, opened.refusal);
    // Without a source there is nothing to dispatch; the refusal was passed to the opening to be
    // filled in.
    if (!source) return opened;
    return Open(std::move(source), options);
}

OpenedPicture PictureDispatch::OpenBytes(std::span<const std::uint8_t> file,
                                         const PictureReadOptions& options,
                                         std::shared_ptr<const void> keep) const {
    OpenedPicture opened;
    std::unique_ptr<OwnedByteSource> source = OwnedByteSource::OverBytes(
        file, options.observer, m_headBytes, opened.refusal, std::move(keep));
    if (!source) return opened;
    return Open(std::move(source), options);
}

namespace {

// Every row of an opened picture in one picture, with what opening it said.
PictureRead ReadWhole(OpenedPicture opened) {
    if (!opened.Opened()) return std::move(opened.refusal);
    PictureRead read = ReadWholePicture(*opened.reader);
    // The notes come from the opening, so they are carried over here, and only to a picture that
    // did load.
    if (read.Loaded()) read.notes = std::move(opened.notes);
    return read;
}

}  // namespace

PictureRead PictureDispatch::ReadFile(const std::filesystem::path& path,
                                      const PreadvFunction& reader,
                                      const PictureReadOptions& options) const {
    return ReadWhole(OpenFile(path, reader, options));
}

PictureRead PictureDispatch::DecodeBytes(std::span<const std::uint8_t> file,
                                         const PictureReadOptions& options) const {
    return ReadWhole(OpenBytes(file, options));
}

OpenedPicture PictureDispatch::OpenStream(int fd, const PictureReadOptions& options,
                                          std::uint64_t largestCoded) const {
    OpenedPicture opened;
    // Asked before the first read, so that a load already cancelled takes no bytes from the
    // stream.
    if (options.observer.Cancelled()) {
        opened.refusal = CancelledRead();
        return opened;
    }
    // Shared, because the reader returned at the end may need these bytes long after this call is
    // over.
    auto stream = std::make_shared<StreamBytes>(fd);
    const auto refuse = [&](PictureRead refusal) {
        opened.refusal = std::move(refusal);
        return std::move(opened);
    };
    const auto failure = [&] {
        // Memory is asked about first: when the block could not grow, no read failed and Error()
        // is still 0.
        return refuse(stream->OutOfMemory() ? RefusedRead(kOutOfMemoryMessage)
                                            : RefusedRead(CannotReadMessage(stream->Error())));
    };
    if (!stream->ReadUpTo(m_headBytes)) return failure();
    if (stream->Bytes().empty()) return refuse(RefusedRead(kEmptyFileMessage));
    const PictureDecoder* decoder = DecoderFor(stream->Bytes());
    if (!decoder) return refuse(RefusedRead(m_unknownKindMessage));

    FileExtent extent = decoder->extent(stream->Bytes().first(
        std::min(stream->Bytes().size(), std::min(decoder->headBytes, ByteSource::kLargestHead))));
    // Only a guessed length is held to `largestCoded`; an exact one is taken as the headers give
    // it.
    if (!extent.exact) extent.bytes = std::min(extent.bytes, largestCoded);
    // Bytes past an exact end are none of the picture's, and stay unread; a
    // byte past the largest coded picture makes it too large.
    if (!stream->ReadUpTo(extent.exact ? extent.bytes : extent.bytes + 1)) return failure();
    // With a limit of 1000 bytes, up to 1001 are asked for: a stream that ends at 1000 passes, and
    // the 1001st byte refuses it.
    if (!extent.exact && stream->Bytes().size() > extent.bytes) {
        return refuse(RefusedRead(kTooLargeMessage));
    }
    // Taken before the call because arguments may be evaluated in any order, and `stream` is null
    // once moved from. The move hands on the pointer, not the block, so the span stays good.
    const std::span<const std::uint8_t> bytes = stream->Bytes();
    return OpenBytes(bytes, options, std::move(stream));
}

PictureRead PictureDispatch::ReadStream(int fd, const PictureReadOptions& options,
                                        std::uint64_t largestCoded) const {
    return ReadWhole(OpenStream(fd, options, largestCoded));
}

std::string PictureDispatch::Patterns() const {
    std::string patterns;
    for (const PictureDecoder* decoder : m_decoders) {
        // A space goes in only between entries: "*.png" and "*.gif" would give "*.png *.gif".
        if (!patterns.empty()) patterns += ' ';
        patterns += decoder->patterns;
    }
    return patterns;
}

}  // namespace quellix
