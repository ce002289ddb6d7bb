// Where a picture reader's bytes come from, the same for every kind: an open
// file, read through the read seam, or a whole file already in memory. The
// bytes arrive in pieces of at most kPieceBytes; before each piece the
// observer is asked whether to cancel, after it the observer hears how many
// bytes have been read. A reader takes its bytes through a piece the source
// holds (PieceAt), copied into a buffer of its own (ReadAt, Whole), or read
// straight into the buffers it names (ReadInto: no copy at all). A failure (a
// read error, a cancel, no memory) is kept here for the reader to turn into
// its refusal (SourceRefusal).
#pragma once

#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "image/PictureFile.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "seams/FileRead.h"

namespace quellix {

class ByteSource {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
    // The most of a file's first bytes a reader may need before it reads on.
    static constexpr std::size_t kLargestHead = 256;

    enum class Failure { kNone, kCancelled, kCannotRead, kOutOfMemory };

    // `head`: the file's first bytes, already read (fewer than asked for only
    // when the file is shorter); they stay the caller's.
    ByteSource(const PictureFile& file, const PreadvFunction& reader,
               const PictureReadObserver& observer, std::span<const std::uint8_t> head);
    // The head is the first `headBytes` of `bytes` (all of them when fewer).
    ByteSource(std::span<const std::uint8_t> bytes, const PictureReadObserver& observer,
               std::size_t headBytes);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::span<const std::uint8_t> Head() const { return m_head; }
    std::uint64_t Size() const { return m_size; }

    // From now on progress counts `bytes` in all, rather than the whole
    // file: for a reader that needs only a part of it.
    void CountProgressOf(std::uint64_t bytes);

    // The piece of the file that starts at `offset`: at most kPieceBytes,
    // empty at the end of the file or on failure. Valid until the next call.
    std::span<const std::uint8_t> PieceAt(std::uint64_t offset);

    // Copies up to `count` bytes from `offset` on into `to`, in pieces: how
    // many arrived (fewer only at the end of the file, or on failure).
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* to, std::size_t count);

    // Fills `buffers`, one after the other, with the bytes from `offset` on,
    // read straight into them a piece at a time. False on failure or when
    // the file ends first (ReachedEnd()); the buffers are then undefined.
    bool ReadInto(std::uint64_t offset, std::span<const iovec> buffers);

    // The reader passes over `count` bytes it has no use for: counted as read.
    void Skip(std::uint64_t count);

    // The whole file: the bytes themselves when in memory, otherwise read
    // into a buffer of its size that this source owns. Empty on failure.
    std::span<const std::uint8_t> Whole();

    // The bytes, when the source is in memory; empty otherwise.
    std::span<const std::uint8_t> Memory() const { return m_memory; }

    // Tells the observer that every byte it counts is done with: a reader
    // may have left bytes it did not need unread.
    void Finish() { Took(Total()); }

    // Asks the observer; once it said yes, the source fails as cancelled.
    bool CancelRequested();

    Failure GetFailure() const { return m_failure; }
    bool Failed() const { return m_failure != Failure::kNone; }
    // The errno of a failed read.
    int Error() const { return m_error; }
    // Whether a read asked for bytes past the end of the file.
    bool ReachedEnd() const { return m_reachedEnd; }

private:
    // The most buffers one read system call takes (IOV_MAX on Linux).
    static constexpr std::size_t kPieceBuffers = 1024;

    std::uint64_t Total() const { return m_countsPart ? m_partBytes : m_size; }
    // `count` more bytes read (or passed over); the observer hears of it when
    // `tell`.
    void Took(std::uint64_t count, bool tell = true);
    // Reads one piece of at most kPieceBytes at `offset` into `buffers`:
    // false on failure or at the end of the file.
    bool ReadPiece(std::uint64_t offset, std::span<iovec> buffers, std::size_t bytes);

    const PictureFile* m_file = nullptr;
    const PreadvFunction* m_reader = nullptr;
    std::span<const std::uint8_t> m_memory;
    std::span<const std::uint8_t> m_head;
    const PictureReadObserver& m_observer;
    std::uint64_t m_size = 0;
    std::uint64_t m_done = 0;
    bool m_countsPart = false;
    std::uint64_t m_partBytes = 0;
    PixelBuffer m_piece;
    PixelBuffer m_whole;
    Failure m_failure = Failure::kNone;
    int m_error = 0;
    bool m_reachedEnd = false;
};

// A source that owns what it reads from, for a reader that outlives the
// call that opened it: the open file with its first bytes, or bytes in
// memory.
class OwnedByteSource {
public:
    // Opens `path` and reads its first `headBytes` bytes (at most
    // ByteSource::kLargestHead), with the refusals of ReadThroughFile; null
    // with `refusal` set when the file cannot be read.
    static std::unique_ptr<OwnedByteSource> OpenFile(const std::filesystem::path& path,
                                                     PreadvFunction reader,
                                                     PictureReadObserver observer,
                                                     std::size_t headBytes, PictureRead& refusal);
    // Over `bytes`, which stay alive as long as the source: the caller's, or
    // held by `keep`; null with `refusal` set when they are empty.
    static std::unique_ptr<OwnedByteSource> OverBytes(std::span<const std::uint8_t> bytes,
                                                      PictureReadObserver observer,
                                                      std::size_t headBytes, PictureRead& refusal,
                                                      std::shared_ptr<const void> keep = {});

    ByteSource& Source() { return *m_source; }

private:
    OwnedByteSource() = default;

    std::optional<PictureFile> m_file;
    PreadvFunction m_reader;
    PictureReadObserver m_observer;
    std::array<std::uint8_t, ByteSource::kLargestHead> m_head{};
    std::shared_ptr<const void> m_keep;
    std::optional<ByteSource> m_source;
};

// The refusal a failed source calls for (cancelled, a read error, no
// memory); `otherwise` when the source did not fail, the reader did.
PictureRead SourceRefusal(const ByteSource& source, std::string_view otherwise);

// Opens `path`, reads its first `headBytes` bytes (at most
// ByteSource::kLargestHead) and hands `read` a source over the file with
// them as its head. What can go wrong with the file itself, whatever its
// kind, is refused here in the same words: it cannot be opened or read, it
// is not a regular file, it is empty. A cancel asked for before the open
// reads nothing.
PictureRead ReadThroughFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadObserver& observer, std::size_t headBytes,
                            const std::function<PictureRead(ByteSource& source)>& read);

}  // namespace quellix
