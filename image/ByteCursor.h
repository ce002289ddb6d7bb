// A ByteSource read from front to back by a reader that parses a stream of
// its own (GIF's records, PNG's chunks) and asks for a few bytes at a time:
// the bytes come from the piece the source holds, a new piece is read only
// once the last is used up, and bytes passed over are not read at all when
// they lie beyond the piece. Why a read came up short is the source's
// (Failed()) or the file's end (neither).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/ByteSource.h"

namespace quellix {

class ByteCursor {
public:
    // From `offset` on. Another cursor over the same source invalidates the
    // piece this one holds: one cursor reads at a time.
    explicit ByteCursor(ByteSource& source, std::uint64_t offset = 0);

    // Copies the next `count` bytes into `to`: how many arrived (fewer only
    // at the end of the file or when the source failed).
    std::size_t Read(std::uint8_t* to, std::size_t count);
    // True when all `count` bytes arrived.
    bool ReadAll(std::span<std::uint8_t> to) { return Read(to.data(), to.size()) == to.size(); }

    // Passes over `count` bytes: false when the file ends first (the cursor
    // is then at its end) or the source failed.
    bool Skip(std::uint64_t count);

    // The offset of the next byte.
    std::uint64_t Offset() const { return m_pieceAt + m_used; }
    ByteSource& Source() const { return m_source; }

private:
    ByteSource& m_source;
    std::uint64_t m_pieceAt;  // where m_piece begins in the file
    std::span<const std::uint8_t> m_piece;
    std::size_t m_used = 0;  // of m_piece
};

}  // namespace quellix
