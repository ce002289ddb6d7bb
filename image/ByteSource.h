// Where a picture decoder's bytes come from: an open file, read through the
// read seam, or a whole file already in memory. Either way the bytes arrive
// in pieces of at most kPieceBytes; before each piece the observer is asked
// whether to cancel, after it the observer hears how far into the file the
// reading has come. A failure (a read error, a cancel, no memory) is kept
// here for the decoder to turn into its refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/BmpLoader.h"
#include "image/PictureFile.h"
#include "seams/FileRead.h"

namespace quellix {

class ByteSource {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

    enum class Failure { kNone, kCancelled, kCannotRead, kOutOfMemory };

    ByteSource(const PictureFile& file, const PreadvFunction& reader,
               const BmpReadObserver& observer);
    ByteSource(std::span<const std::uint8_t> bytes, const BmpReadObserver& observer);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::uint64_t Size() const { return m_size; }

    // The piece of the file that starts at `offset`: at most kPieceBytes,
    // empty at the end of the file or on failure. Valid until the next call.
    std::span<const std::uint8_t> PieceAt(std::uint64_t offset);

    // Copies up to `count` bytes from `offset` on into `to`, in pieces: how
    // many arrived (fewer only at the end of the file, or on failure).
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* to, std::size_t count);

    // The whole file: the bytes themselves when in memory, otherwise read
    // into a buffer of its size that this source owns. Empty on failure.
    std::span<const std::uint8_t> Whole();

    // The bytes, when the source is in memory; empty otherwise.
    std::span<const std::uint8_t> Memory() const { return m_memory; }

    // Tells the observer the whole file is done with: a decoder may have
    // skipped bytes it did not need, or read its parts out of order.
    void Finish() { Reached(m_size); }

    // Asks the observer; once it said yes, the source fails as cancelled.
    bool CancelRequested();

    Failure GetFailure() const { return m_failure; }
    bool Failed() const { return m_failure != Failure::kNone; }
    // The errno of a failed read.
    int Error() const { return m_error; }
    // Whether a read asked for bytes past the end of the file.
    bool ReachedEnd() const { return m_reachedEnd; }

private:
    void Reached(std::uint64_t end);

    const PictureFile* m_file = nullptr;
    const PreadvFunction* m_reader = nullptr;
    std::span<const std::uint8_t> m_memory;
    const BmpReadObserver& m_observer;
    std::uint64_t m_size = 0;
    std::uint64_t m_done = 0;
    PixelBuffer m_piece;
    PixelBuffer m_whole;
    Failure m_failure = Failure::kNone;
    int m_error = 0;
    bool m_reachedEnd = false;
};

}  // namespace quellix
