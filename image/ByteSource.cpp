/*
 * Answers a decoder's requests for bytes from an open file or from memory, with the same piece
 * size and observer calls for both. PieceAt lends one piece, ReadAt fills the caller's buffer, and
 * Whole builds on these two. They share m_failure, which is not reset here: after the first
 * failure PieceAt and ReadAt deliver nothing more. A file found shorter than expected lowers
 * m_size instead of failing.
 */
#include "image/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "seams/Allocation.h"

namespace quellix {

// Only the addresses of file and reader and a reference to the observer are kept, so all three
// must outlive the source.
ByteSource::ByteSource(const PictureFile& file, const PreadvFunction& reader,
                       const BmpReadObserver& observer)
    : m_file(&file), m_reader(&reader), m_observer(observer), m_size(file.Size()) {}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes, const BmpReadObserver& observer)
    : m_memory(bytes), m_observer(observer), m_size(bytes.size()) {}

// After an earlier failure the observer is not asked again, so a read error stays the recorded
// reason and the answer is false.
bool ByteSource::CancelRequested() {
    if (m_failure == Failure::kNone && m_observer.cancelled && m_observer.cancelled()) {
        m_failure = Failure::kCancelled;
    }
    return m_failure == Failure::kCancelled;
}

// Progress only moves forward: after reaching byte 524288, a read ending at 262144 reports
// nothing.
void ByteSource::Reached(std::uint64_t end) {
    if (end <= m_done) return;
    m_done = end;
    if (m_observer.progress) m_observer.progress(m_done, m_size);
}

std::span<const std::uint8_t> ByteSource::PieceAt(std::uint64_t offset) {
    if (Failed() || CancelRequested()) return {};
    if (offset >= m_size) {
        m_reachedEnd = true;
        return {};
    }
    // The check above keeps the subtraction from wrapping. At offset 524288 of 600000 bytes, count
    // is 75712.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, m_size - offset));
    if (!m_file) {
        Reached(offset + count);
        return m_memory.subspan(static_cast<std::size_t>(offset), count);
    }
    // Allocated at the first piece from a file, then overwritten by each later one.
    if (!m_piece) {
        m_piece = TryAllocateArray<std::uint8_t>(kPieceBytes);
        if (!m_piece) {
            m_failure = Failure::kOutOfMemory;
            return {};
        }
    }
    iovec buffer{m_piece.get(), count};
    const ssize_t got = m_file->ReadFully(*m_reader, offset, std::span(&buffer, 1));
    if (got < 0) {
        m_error = errno;
        m_failure = Failure::kCannotRead;
        return {};
    }
    const auto arrived = static_cast<std::size_t>(got);
    // The file shrank since it was opened: its end is here.
    if (arrived < count) m_size = offset + arrived;
    Reached(offset + arrived);
    return std::span<const std::uint8_t>(m_piece.get(), arrived);
}

// A short count alone does not tell the end of the file from a failure; Failed() does.
std::size_t ByteSource::ReadAt(std::uint64_t offset, std::uint8_t* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (Failed() || CancelRequested()) break;
        if (offset + done >= m_size) {
            m_reachedEnd = true;
            break;
        }
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>({kPieceBytes, count - done, m_size - (offset + done)}));
        if (!m_file) {
            std::memcpy(to + done, m_memory.data() + offset + done, n);
            done += n;
            Reached(offset + done);
            continue;
        }
        // Straight into the caller's buffer: no copy through the piece.
        iovec buffer{to + done, n};
        const ssize_t got = m_file->ReadFully(*m_reader, offset + done, std::span(&buffer, 1));
        if (got < 0) {
            m_error = errno;
            m_failure = Failure::kCannotRead;
            break;
        }
        done += static_cast<std::size_t>(got);
        // Lowering m_size makes the next pass stop at the end check, so a read that brings nothing
        // cannot loop forever.
        if (static_cast<std::size_t>(got) < n) {
            m_size = offset + done;
            m_reachedEnd = true;
        }
        Reached(offset + done);
    }
    return done;
}

std::span<const std::uint8_t> ByteSource::Whole() {
    if (!m_file) {
        // Pieces all the same, so that progress and cancel behave as for a file.
        for (std::uint64_t at = 0; at < m_size; at += kPieceBytes) {
            if (PieceAt(at).empty()) return {};
        }
        return m_memory;
    }
    if (m_whole) return std::span<const std::uint8_t>(m_whole.get(), m_size);
    const auto size = static_cast<std::size_t>(m_size);
    m_whole = TryAllocateArray<std::uint8_t>(std::max<std::size_t>(size, 1));
    if (!m_whole) {
        m_failure = Failure::kOutOfMemory;
        return {};
    }
    // If the file shrank, ReadAt has cut m_size to the same length as got, so a later call returns
    // the same span from m_whole.
    const std::size_t got = ReadAt(0, m_whole.get(), size);
    if (Failed()) return {};
    return std::span<const std::uint8_t>(m_whole.get(), got);
}

}  // namespace quellix
