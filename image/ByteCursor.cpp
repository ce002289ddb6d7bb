/*
 * Serves small sequential reads from the piece a ByteSource lends, asking for another only once
 * the current one is used up. m_pieceAt plus m_used stays the offset of the next byte, so the two
 * change together.
 */
#include "image/ByteCursor.h"

#include <algorithm>
#include <cstring>

namespace quellix {

ByteCursor::ByteCursor(ByteSource& source, std::uint64_t offset)
    : m_source(source), m_pieceAt(offset) {}

std::size_t ByteCursor::Read(std::uint8_t* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (m_used == m_piece.size()) {
            m_pieceAt += m_used;
            m_used = 0;
            m_piece = m_source.PieceAt(m_pieceAt);
            if (m_piece.empty()) break;
        }
        const std::size_t n = std::min(count - done, m_piece.size() - m_used);
        std::memcpy(to + done, m_piece.data() + m_used, n);
        m_used += n;
        done += n;
    }
    return done;
}

bool ByteCursor::Skip(std::uint64_t count) {
    const std::size_t inPiece = m_piece.size() - m_used;
    if (count <= inPiece) {
        m_used += static_cast<std::size_t>(count);
        return true;
    }
    if (m_source.Failed()) return false;
    // Beyond the piece: nothing in between is read.
    const std::uint64_t from = m_pieceAt + m_piece.size();
    const std::uint64_t beyond = count - inPiece;
    m_pieceAt = from;
    m_piece = {};
    m_used = 0;
    const std::uint64_t size = m_source.Size();
    // Comparing with what is left keeps from + beyond from overflowing. At offset 90, with a piece
    // ending at 100 and a size of 120, Skip(30) has beyond at 20 and succeeds, landing on 120.
    if (from > size || beyond > size - from) {
        m_source.Skip(size - std::min(from, size));
        m_pieceAt = std::max(from, size);
        return false;
    }
    m_source.Skip(beyond);
    m_pieceAt = from + beyond;
    return true;
}

}  // namespace quellix
