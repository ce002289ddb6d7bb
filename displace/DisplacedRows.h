// The displaced picture on the CPU, with the view's arithmetic: each pixel
// shows the picture at its own centre shifted by its displacement texel
// (right by red / 255 times kAcrossFactor of the width, down by green / 255
// times kDownFactor of the height: DisplacementFactors.h), filtered
// bilinearly, rounded the way Mesa's llvmpipe rounds its filter of 8-bit
// textures:
//   - the lookup is taken in 1/256 of a texel, rounded to nearest, and the
//     texel centre subtracted: its high bits pick the texels, its low 8 bits
//     are the weight w;
//   - a texel past an edge is the edge's own (clamp to edge) or the one at
//     the opposite edge (wrap, for tileable pictures), with the weight as it
//     was, as the driver gives it;
//   - each of the three steps is a + ((w * (b - a) + 128) >> 8) (an
//     arithmetic shift): first along each of the two rows, then between them.
// Every channel is filtered alike, alpha included (straight alpha, as the
// texture holds it).
//
// A level gives only a few distinct texels, so a texel's shift and weights
// are worked out once per texel value and row; a pixel costs a lookup and the
// filter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "displace/EdgeMode.h"
#include "image/Picture.h"
#include "image/RowSource.h"
#include "image/RowWindow.h"

namespace quellix {

namespace detail {
// Where one kind of texel takes a row's pixels from (DisplacedRows.cpp).
struct DisplacementTap;
}  // namespace detail

// Source rows, counted from the bottom.
struct RowSpan {
    std::int32_t lowest = 0;
    std::int32_t highest = -1;
};

class DisplacedRows final : public RowSource {
public:
    // Reads `picture` and `table` in Fill: both must outlive this object.
    // `table`: the random table (at least RandomTableSize(width, height)
    // entries), `level` 0..100, `edges` what a lookup past an edge takes.
    // Valid() is false for an empty picture or a short table.
    DisplacedRows(const Picture& picture, std::span<const std::int32_t> table, std::int32_t level,
                  EdgeMode edges);
    // The same over the rows of `source`, which Fill reads in place: the
    // rows a band needs (RowsRead, and the WrappedTopRows) must be in when
    // it is filled. `source` must outlive this object.
    DisplacedRows(const RowWindow& source, std::span<const std::int32_t> table, std::int32_t level,
                  EdgeMode edges);
    ~DisplacedRows() override;

    bool Valid() const { return m_valid; }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    PixelLayout Layout() const override { return m_layout; }
    bool Opaque() const override { return m_opaque; }
    // Bgr24 rows get zero padding. Also false when not Valid().
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override;

    // The source rows that rows y .. y + count - 1 read, but those at the top
    // that lookups past the bottom edge wrap to (WrappedTopRows).
    RowSpan RowsRead(std::int32_t y, std::int32_t count) const;
    // How many of the top rows lookups past the bottom edge wrap to (none
    // when they clamp).
    std::int32_t WrappedTopRows() const;

private:
    // A shift in 1/256 of a texel, split into whole texels and the weight of
    // the next one.
    struct Shift {
        std::int32_t texels = 0;
        std::uint32_t weight = 0;
    };

    template <std::size_t kBytes>
    void FillRow(std::int32_t y, std::uint8_t* out) const;
    void TapsOfRow(std::int32_t y, detail::DisplacementTap* taps) const;

    void Prepare(std::int32_t level);
    // The row below row y's lookups of `kind`, before any wrap.
    std::int32_t RowBelow(std::int32_t y, std::size_t kind) const;

    std::unique_ptr<RowWindow> m_ownSource;  // over a picture given whole
    const RowWindow& m_source;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    PixelLayout m_layout = PixelLayout::Bgr24;
    bool m_opaque = true;
    std::span<const std::int32_t> m_table;
    EdgeMode m_edges;
    bool m_valid = false;
    // The distinct shifts the texels of the level make (at most one per
    // gradient row, at most nine at levels 0..100): across (rightwards), and
    // down in 1/256 of a row.
    std::size_t m_kinds = 0;
    std::array<Shift, 32> m_across{};
    std::array<std::int32_t, 32> m_down{};
    std::uint32_t m_widestShift = 0;  // the largest whole shift across
    // The kind of shift of wrapped column p of every row (see NoisePattern.h).
    std::array<std::uint8_t, 256> m_kindOfColumn{};
};

// The whole displaced picture, in bands of rows on `threads` workers (0: as
// many as the process may run on). The bytes depend only on the picture,
// table, level and edge mode. Keeps the picture's kind and colour profile.
// Nothing when memory is short or the input is not valid.
std::optional<Picture> RenderDisplacedPicture(const Picture& picture,
                                              std::span<const std::int32_t> table,
                                              std::int32_t level, EdgeMode edges,
                                              unsigned threads = 0);

}  // namespace quellix
