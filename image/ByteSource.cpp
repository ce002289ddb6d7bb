/*
 * Hands out a picture's bytes, from an open file or from memory, in pieces of at most kPieceBytes,
 * so that cancelling is checked and progress counted between them. PieceAt lends a piece, ReadAt
 * and ReadInto fill the caller's buffers, and Whole gives everything at once. The first failure
 * stays in m_failure and stops later pieces, while the end of the data is noted apart from it;
 * SourceRefusal turns that state into a result. OwnedByteSource keeps the file, reader, observer
 * and head together with the source that refers to them.
 */
#include "image/ByteSource.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "image/PictureMessages.h"
#include "seams/Allocation.h"

namespace quellix {

ByteSource::ByteSource(const PictureFile& file, const PreadvFunction& reader,
                       const PictureReadObserver& observer, std::span<const std::uint8_t> head)
    : m_file(&file), m_reader(&reader), m_head(head), m_observer(observer), m_size(file.Size()) {}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes, const PictureReadObserver& observer,
                       std::size_t headBytes)
    : m_memory(bytes),
      m_head(bytes.first(std::min(bytes.size(), headBytes))),
      m_observer(observer),
      m_size(bytes.size()) {}

// Restarts the count from zero, so bytes taken earlier no longer add to progress. Call it before
// reading the part to be measured.
void ByteSource::CountProgressOf(std::uint64_t bytes) {
    m_countsPart = true;
    m_partBytes = bytes;
    m_done = 0;
}

// A cancel is recorded only while nothing else has failed, so it cannot hide an earlier read
// error. After another failure this returns false, which is why the readers test Failed() as well.
bool ByteSource::CancelRequested() {
    if (m_failure == Failure::kNone && m_observer.Cancelled()) m_failure = Failure::kCancelled;
    return m_failure == Failure::kCancelled;
}

// Clamps the count to Total() and stays silent unless it grows, so reading the same bytes twice
// cannot push progress past the end. With 90 of 100 done, taking 20 reports 100, and a further
// call reports nothing.
void ByteSource::Took(std::uint64_t count, bool tell) {
    const std::uint64_t done = std::min(m_done + count, Total());
    if (done <= m_done) return;
    m_done = done;
    if (tell && m_observer.progress) m_observer.progress(m_done, Total());
}

void ByteSource::Skip(std::uint64_t count) { Took(count, false); }

// For a file, the span points into m_piece and is overwritten by the next call; for memory, it
// points into the bytes given at construction. An empty span means a failure, a cancel or the end,
// so the caller has to ask Failed() to tell them apart.
std::span<const std::uint8_t> ByteSource::PieceAt(std::uint64_t offset) {
    if (Failed() || CancelRequested()) return {};
    if (offset >= m_size) {
        m_reachedEnd = true;
        return {};
    }
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, m_size - offset));
    if (!m_file) {
        Took(count);
        return m_memory.subspan(static_cast<std::size_t>(offset), count);
    }
    if (!m_piece) {
        // Allocated at the full piece size even when this piece is shorter, because later calls
        // reuse the buffer.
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
    Took(arrived);
    return std::span<const std::uint8_t>(m_piece.get(), arrived);
}

// Returns the bytes delivered before any stop, so a short count may mean a failure as well as the
// end. Working piece by piece lets a long read be cancelled partway.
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
            Took(n);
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
        // Lowering m_size makes the next pass, if there is one, stop at the end check instead of
        // asking the file again.
        if (static_cast<std::size_t>(got) < n) {
            m_size = offset + done;
            m_reachedEnd = true;
        }
        Took(static_cast<std::uint64_t>(got));
    }
    return done;
}

// All or nothing for the caller: a short read returns false without counting progress, though some
// buffers may already be filled. `bytes` must equal the summed lengths of `buffers`, since the
// memory branch checks the range with it but copies by iov_len.
bool ByteSource::ReadPiece(std::uint64_t offset, std::span<iovec> buffers, std::size_t bytes) {
    if (Failed() || CancelRequested()) return false;
    if (!m_file) {
        if (offset > m_size || bytes > m_size - offset) {
            m_reachedEnd = true;
            return false;
        }
        for (const iovec& buffer : buffers) {
            std::memcpy(buffer.iov_base, m_memory.data() + offset, buffer.iov_len);
            offset += buffer.iov_len;
        }
        Took(bytes);
        return true;
    }
    const ssize_t got = m_file->ReadFully(*m_reader, offset, buffers);
    if (got < 0) {
        m_error = errno;
        m_failure = Failure::kCannotRead;
        return false;
    }
    if (static_cast<std::size_t>(got) < bytes) {
        // The file shrank since it was opened.
        m_size = offset + static_cast<std::uint64_t>(got);
        m_reachedEnd = true;
        return false;
    }
    Took(bytes);
    return true;
}

// Fills the buffers in order from one continuous run of bytes, splitting or joining them to fit
// the piece limits. If a piece held 100 bytes, buffers of 60 and 70 would be read as 60 + 40, then
// 30.
bool ByteSource::ReadInto(std::uint64_t offset, std::span<const iovec> buffers) {
    std::array<iovec, kPieceBuffers> piece;
    std::size_t next = 0;  // the buffer the next byte goes to...
    std::size_t into = 0;  // ... and how far into it
    while (next < buffers.size()) {
        // Gather the next piece: at most kPieceBytes in at most kPieceBuffers buffers.
        std::size_t count = 0;
        std::size_t bytes = 0;
        while (next < buffers.size() && count < piece.size() && bytes < kPieceBytes) {
            const iovec& buffer = buffers[next];
            const std::size_t n = std::min(buffer.iov_len - into, kPieceBytes - bytes);
            // Empty buffers take no slot, yet the step below still moves past them.
            if (n > 0) piece[count++] = {static_cast<std::uint8_t*>(buffer.iov_base) + into, n};
            bytes += n;
            into += n;
            if (into == buffer.iov_len) {
                ++next;
                into = 0;
            }
        }
        // Only empty buffers were left, so `next` is already at the end and the loop finishes
        // without an empty read.
        if (bytes == 0) continue;
        if (!ReadPiece(offset, std::span(piece.data(), count), bytes)) return false;
        offset += bytes;
    }
    return true;
}

// The span for a file stays valid as long as this source, which owns the buffer and reuses it on
// later calls.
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
    // At least one byte is requested, so a size of zero does not depend on how an empty allocation
    // is reported.
    m_whole = TryAllocateArray<std::uint8_t>(std::max<std::size_t>(size, 1));
    if (!m_whole) {
        m_failure = Failure::kOutOfMemory;
        return {};
    }
    const std::size_t got = ReadAt(0, m_whole.get(), size);
    if (Failed()) return {};
    // `got` rather than `size`, because the file may have shrunk during the read. ReadAt lowers
    // m_size in that case, so the cached return above gives the same length.
    return std::span<const std::uint8_t>(m_whole.get(), got);
}

PictureRead SourceRefusal(const ByteSource& source, std::string_view otherwise) {
    switch (source.GetFailure()) {
        case ByteSource::Failure::kCancelled:
            return CancelledRead();
        case ByteSource::Failure::kCannotRead:
            return RefusedRead(CannotReadMessage(source.Error()));
        case ByteSource::Failure::kOutOfMemory:
            return RefusedRead(kOutOfMemoryMessage);
        case ByteSource::Failure::kNone:
            break;
    }
    // The source itself did not fail, so the caller's own reason is the one to report.
    return RefusedRead(otherwise);
}

// `refusal` is written only when null is returned. Reader, observer and file are put in their
// final place inside the heap object before the source is built, because the source keeps pointers
// to the file and reader and a span over m_head.
std::unique_ptr<OwnedByteSource> OwnedByteSource::OpenFile(const std::filesystem::path& path,
                                                           PreadvFunction reader,
                                                           PictureReadObserver observer,
                                                           std::size_t headBytes,
                                                           PictureRead& refusal) {
    if (observer.Cancelled()) {
        refusal = CancelledRead();
        return nullptr;
    }
    std::unique_ptr<OwnedByteSource> owned(new OwnedByteSource);
    owned->m_reader = std::move(reader);
    owned->m_observer = std::move(observer);
    PictureFile& file = owned->m_file.emplace(path);
    if (!file.IsOpen()) {
        refusal = RefusedRead(file.Refusal());
        return nullptr;
    }
    // A headBytes larger than the m_head array is cut to the array's size.
    const ssize_t got =
        file.ReadHead(owned->m_reader,
                      std::span(owned->m_head.data(), std::min(headBytes, owned->m_head.size())));
    if (got < 0) {
        refusal = RefusedRead(CannotReadMessage(errno));
        return nullptr;
    }
    if (got == 0) {
        refusal = RefusedRead(kEmptyFileMessage);
        return nullptr;
    }
    owned->m_source.emplace(file, owned->m_reader, owned->m_observer,
                            std::span(owned->m_head.data(), static_cast<std::size_t>(got)));
    return owned;
}

// The bytes are referred to, not copied: `keep` can hold their owner for as long as the source
// lives, and without it the caller must keep them alive.
std::unique_ptr<OwnedByteSource> OwnedByteSource::OverBytes(std::span<const std::uint8_t> bytes,
                                                            PictureReadObserver observer,
                                                            std::size_t headBytes,
                                                            PictureRead& refusal,
                                                            std::shared_ptr<const void> keep) {
    if (observer.Cancelled()) {
        refusal = CancelledRead();
        return nullptr;
    }
    if (bytes.empty()) {
        refusal = RefusedRead(kEmptyFileMessage);
        return nullptr;
    }
    std::unique_ptr<OwnedByteSource> source(new OwnedByteSource);
    source->m_observer = std::move(observer);
    source->m_keep = std::move(keep);
    source->m_source.emplace(bytes, source->m_observer, headBytes);
    return source;
}

// The source is destroyed when this returns, so `read` must not let its result refer to pieces or
// to the span from Whole().
PictureRead ReadThroughFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadObserver& observer, std::size_t headBytes,
                            const std::function<PictureRead(ByteSource& source)>& read) {
    PictureRead refusal;
    const std::unique_ptr<OwnedByteSource> owned =
        OwnedByteSource::OpenFile(path, reader, observer, headBytes, refusal);
    if (!owned) return refusal;
    return read(owned->Source());
}

}  // namespace quellix
