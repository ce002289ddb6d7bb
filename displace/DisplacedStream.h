// The displaced picture as an encoder takes it, made from the rows of a
// RowWindow while they are read: each band's source rows (those within the
// largest shift of it, and the top rows that lookups past the bottom edge
// wrap to, when they wrap) are acquired before it is made, read then when they are not in
// yet, and once the bands before a row are all made, the source rows that
// only they read are let go. A picture in memory goes the same way, with
// nothing to read and nothing let go.
//
// The encoder asks for its bands in `order` (give or take the bands its
// workers make at once) and may ask again for the two rows before a band
// (PNG filters each row against the one above it); rows further back may be
// gone, and asking for them fails, unless the stream keeps every row it
// read (for an encoder that goes over the picture more than once).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "displace/DisplacedRows.h"
#include "image/RowSource.h"
#include "image/RowWindow.h"

namespace quellix {

class DisplacedStream final : public RowSource {
public:
    // `source` and `table` must outlive this object; `table`, `level` and
    // `edges` as for DisplacedRows.
    DisplacedStream(RowWindow& source, std::span<const std::int32_t> table, std::int32_t level,
                    EdgeMode edges, RowOrder order, bool keepEveryRow = false);

    bool Valid() const { return m_rows.Valid(); }

    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    // False, too, when the source rows cannot be read: the window's Failure
    // says why.
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override;

private:
    // Rows y .. y + count - 1 are made: lets go of what no row still to be
    // made reads.
    void Made(std::int32_t y, std::int32_t count) const;

    RowWindow& m_source;
    DisplacedRows m_rows;
    const RowOrder m_order;
    const bool m_keepEveryRow;
    const std::int32_t m_wrappedRows;
    mutable std::mutex m_mutex;
    // Rows made, in the encoder's order: all before m_madeTo, and the bands
    // made ahead of it (first row, one past the last).
    mutable std::int32_t m_madeTo = 0;
    mutable std::map<std::int32_t, std::int32_t> m_madeAhead;
};

}  // namespace quellix
