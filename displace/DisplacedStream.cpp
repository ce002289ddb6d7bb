#include "displace/DisplacedStream.h"

#include <algorithm>

namespace quellix {
namespace {

// The rows before a band that the encoder may ask for again.
constexpr std::int32_t kRowsAskedAgain = 2;

}  // namespace

DisplacedStream::DisplacedStream(RowWindow& source, std::span<const std::int32_t> table,
                                 std::int32_t level, EdgeMode edges, RowOrder order,
                                 bool keepEveryRow)
    : m_source(source),
      m_rows(source, table, level, edges),
      m_order(order),
      m_keepEveryRow(keepEveryRow),
      m_wrappedRows(m_rows.Valid() ? m_rows.WrappedTopRows() : 0) {
    m_source.KeepTopRows(m_wrappedRows);
}

bool DisplacedStream::Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
                           std::size_t stride) const {
    if (!m_rows.Valid() || y < 0 || count <= 0 || count > Height() - y) {
        return m_rows.Fill(y, count, out, stride);
    }
    const RowSpan read = m_rows.RowsRead(y, count);
    if (read.highest >= read.lowest && !m_source.Acquire(read.lowest, read.highest)) return false;
    // Lookups of the rows below the wrapped count reach past the bottom edge.
    if (y < m_wrappedRows && !m_source.Acquire(Height() - m_wrappedRows, Height() - 1)) {
        return false;
    }
    if (!m_rows.Fill(y, count, out, stride)) return false;
    if (!m_keepEveryRow) Made(y, count);
    return true;
}

void DisplacedStream::Made(std::int32_t y, std::int32_t count) const {
    const std::int32_t height = Height();
    // In the encoder's order: row 0 is its first.
    const std::int32_t first = m_order == RowOrder::TopDown ? height - y - count : y;
    std::int32_t next = 0;
    {
        const std::lock_guard lock(m_mutex);
        const std::int32_t before = m_madeTo;
        std::int32_t& end = m_madeAhead[first];
        end = std::max(end, first + count);
        while (!m_madeAhead.empty() && m_madeAhead.begin()->first <= m_madeTo) {
            m_madeTo = std::max(m_madeTo, m_madeAhead.begin()->second);
            m_madeAhead.erase(m_madeAhead.begin());
        }
        if (m_madeTo == before || m_madeTo >= height) return;
        next = m_madeTo;
    }
    // The earliest source row, in the encoder's order, that a row still to
    // be made (or asked for again) reads.
    const std::int32_t again = std::max(0, next - kRowsAskedAgain);
    const std::int32_t row = m_order == RowOrder::TopDown ? height - 1 - again : again;
    const RowSpan read = m_rows.RowsRead(row, 1);
    if (read.highest < read.lowest) return;
    m_source.LetGoBefore(m_order == RowOrder::TopDown ? read.highest : read.lowest);
}

}  // namespace quellix
