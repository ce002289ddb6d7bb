#include "displace/DisplacedRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "displace/DisplacementFactors.h"
#include "displace/RowBands.h"
#include "noise/NoisePattern.h"

namespace quellix {
namespace {

// Eight 16-bit lanes, and the same register seen as bytes, 32- and 64-bit
// lanes. GCC and clang lower these to SIMD where the target has it (SSE2 on
// every x86-64) and to plain code elsewhere.
using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint32_t __attribute__((vector_size(16)));
using Quads = std::uint64_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

// The shader's shift of the lookup for a texel channel of `value`, in 1/256
// of a texel of a side `size` texels long: the channel as the sampler gives
// it (value times 1/255 in single precision), times the shader's factor,
// then scaled to texels and rounded as llvmpipe rounds texture coordinates.
std::int64_t ShiftOf(std::uint8_t value, float factor, std::int32_t size) {
    const float normalised = static_cast<float>(value) * static_cast<float>(1.0 / 255);
    const float shift = normalised * factor;
    return std::llround(static_cast<double>(shift) * size * 256.0);
}

// The filter's step between a and b with weight w of b: the same as
// a + ((w * (b - a) + 128) >> 8), without negative numbers.
inline std::uint32_t Step(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    return (a * (256 - w) + b * w + 128) >> 8;
}

// Bytes 0..7 or 8..15 as 16-bit lanes: interleaved with zero bytes.
Lanes WidenLow(Bytes16 bytes) {
    return reinterpret_cast<Lanes>(__builtin_shufflevector(bytes, Bytes16{}, 0, 16, 1, 17, 2, 18, 3,
                                                           19, 4, 20, 5, 21, 6, 22, 7, 23));
}
Lanes WidenHigh(Bytes16 bytes) {
    return reinterpret_cast<Lanes>(__builtin_shufflevector(bytes, Bytes16{}, 8, 24, 9, 25, 10, 26,
                                                           11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

std::uint64_t Load8(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

// Where one kind of texel of the level takes a row's pixels from: pixel x
// filters texels x and x + 1 of row0 and row1, both already shifted across.
struct detail::DisplacementTap {
    Lanes keepAcross;      // 256 - weight of the right-hand texel, in every lane
    Lanes across;          // weight of the right-hand texel
    std::uint64_t keepUp;  // 256 - weight of row1, in four 16-bit lanes
    std::uint64_t takeUp;  // weight of row1
    const std::uint8_t* row0;
    const std::uint8_t* row1;
};

using Tap = detail::DisplacementTap;

namespace {

// The first step for pixel x (at its first byte): along row0 in lanes 0..3,
// along row1 in lanes 4..7 (for three bytes a pixel, lanes 3 and 7 carry a
// byte of no use).
template <std::size_t kBytes>
Lanes Along(const Tap& tap, std::size_t at) {
    // Texels x and x + 1 (a, b) of the lower row and (c, d) of the upper,
    // eight bytes from each; then a and c in bytes 0..7, b and d in 8..15.
    const std::uint64_t lower = Load8(tap.row0 + at);
    const std::uint64_t upper = Load8(tap.row1 + at);
    Bytes16 texels;
    if constexpr (kBytes == 4) {
        texels = reinterpret_cast<Bytes16>(
            __builtin_shufflevector(reinterpret_cast<Words>(Quads{lower, 0}),
                                    reinterpret_cast<Words>(Quads{upper, 0}), 0, 4, 1, 5));
    } else {
        const Quads both = {lower, upper};
        const Quads next = both >> (8 * kBytes);
        texels = reinterpret_cast<Bytes16>(__builtin_shufflevector(
            reinterpret_cast<Words>(both), reinterpret_cast<Words>(next), 0, 2, 4, 6));
    }
    return (WidenLow(texels) * tap.keepAcross + WidenHigh(texels) * tap.across + 128) >> 8;
}

}  // namespace

DisplacedRows::DisplacedRows(const Picture& picture, std::span<const std::int32_t> table,
                             std::int32_t level, EdgeMode edges)
    : m_ownSource(std::make_unique<RowWindow>(picture)),
      m_source(*m_ownSource),
      m_table(table),
      m_edges(edges) {
    if (picture.rows) Prepare(level);
}

DisplacedRows::DisplacedRows(const RowWindow& source, std::span<const std::int32_t> table,
                             std::int32_t level, EdgeMode edges)
    : m_source(source), m_table(table), m_edges(edges) {
    Prepare(level);
}

DisplacedRows::~DisplacedRows() = default;

void DisplacedRows::Prepare(std::int32_t level) {
    const PictureHeader& header = m_source.Header();
    const std::int32_t width = header.width;
    const std::int32_t height = header.height;
    m_width = width;
    m_height = height;
    m_layout = header.layout;
    m_opaque = header.opaque;
    const std::span<const std::int32_t> table = m_table;
    if (width <= 0 || height <= 0 || table.size() < RandomTableSize(width, height)) return;
    m_valid = true;

    GradientTable gradients{};
    FillGradients(gradients);
    const LevelTexels texels = TexelsAtLevel(gradients, level);
    std::array<std::uint8_t, 32> kindOfTexel{};
    for (std::size_t k = 0; k < texels.size(); ++k) {
        // Red shifts the lookup to the right, green down; a shift is always
        // less than the side it runs along.
        const std::int64_t across = ShiftOf(texels[k][0], kAcrossFactor, width);
        const Shift shift{static_cast<std::int32_t>(across >> 8),
                          static_cast<std::uint32_t>(across & 0xFF)};
        const auto down = static_cast<std::int32_t>(ShiftOf(texels[k][1], kDownFactor, height));
        std::size_t kind = 0;
        while (kind < m_kinds && (m_across[kind].texels != shift.texels ||
                                  m_across[kind].weight != shift.weight || m_down[kind] != down)) {
            ++kind;
        }
        if (kind == m_kinds) {
            m_across[kind] = shift;
            m_down[kind] = down;
            ++m_kinds;
        }
        kindOfTexel[k] = static_cast<std::uint8_t>(kind);
        m_widestShift = std::max(m_widestShift, static_cast<std::uint32_t>(shift.texels));
    }
    for (std::size_t p = 0; p < m_kindOfColumn.size(); ++p) {
        m_kindOfColumn[p] = kindOfTexel[static_cast<std::size_t>(table[p] & 0x1F)];
    }
}

std::int32_t DisplacedRows::RowBelow(std::int32_t y, std::size_t kind) const {
    return static_cast<std::int32_t>((std::int64_t{y} * 256 - m_down[kind]) >> 8);
}

RowSpan DisplacedRows::RowsRead(std::int32_t y, std::int32_t count) const {
    RowSpan span{m_height, -1};
    for (std::size_t kind = 0; kind < m_kinds; ++kind) {
        // The weight of the row above is the same in every row.
        const bool readsAbove = (-m_down[kind] & 0xFF) != 0;
        std::int32_t highest = RowBelow(y + count - 1, kind) + (readsAbove ? 1 : 0);
        if (highest < 0) {
            // Every lookup is past the bottom: of row 0, or wrapping to the top.
            if (m_edges == EdgeMode::kWrap) continue;
            highest = 0;
        }
        span.lowest = std::min(span.lowest, std::max(RowBelow(y, kind), 0));
        span.highest = std::max(span.highest, highest);
    }
    return span;
}

std::int32_t DisplacedRows::WrappedTopRows() const {
    if (m_edges == EdgeMode::kClamp) return 0;
    std::int32_t rows = 0;
    for (std::size_t kind = 0; kind < m_kinds; ++kind) rows = std::max(rows, -RowBelow(0, kind));
    return std::min(rows, m_height);
}

void DisplacedRows::TapsOfRow(std::int32_t y, Tap* taps) const {
    const std::int32_t height = m_height;
    const std::size_t bytes = BytesPerPixel(m_layout);
    for (std::size_t kind = 0; kind < m_kinds; ++kind) {
        // Row y's centre in 1/256 of a row, shifted down, less the centre:
        // the row below the lookup and the weight of the one above it. Past
        // the bottom the row is row 0 (clamp) or from the top (wrap), and so
        // is the one above the top row. A row of weight 0 adds nothing to
        // the filter: the row below stands in for it, so that no row is read
        // beyond those RowsRead names.
        const std::int64_t at = std::int64_t{y} * 256 - m_down[kind];
        auto below = static_cast<std::int32_t>(at >> 8);
        std::int32_t above = below + 1;
        if (m_edges == EdgeMode::kClamp) {
            below = std::max(below, 0);
            above = std::clamp(above, 0, height - 1);
        } else {
            if (below < 0) below += height;
            above = below + 1 == height ? 0 : below + 1;
        }
        const auto up = static_cast<std::uint16_t>(at & 0xFF);
        if (up == 0) above = below;
        const auto across = static_cast<std::uint16_t>(m_across[kind].weight);
        const auto keepUp = static_cast<std::uint16_t>(256 - up);
        const std::size_t column = static_cast<std::size_t>(m_across[kind].texels) * bytes;
        taps[kind] = {Lanes{} + static_cast<std::uint16_t>(256 - across),
                      Lanes{} + across,
                      keepUp * 0x0001000100010001ull,
                      up * 0x0001000100010001ull,
                      m_source.Row(below) + column,
                      m_source.Row(above) + column};
    }
}

template <std::size_t kBytes>
void DisplacedRows::FillRow(std::int32_t y, std::uint8_t* out) const {
    Tap taps[32];
    TapsOfRow(y, taps);
    const auto width = static_cast<std::uint32_t>(m_width);
    const auto offset = static_cast<std::uint32_t>(m_table[static_cast<std::size_t>(y)]);

    // Up to `plain` no lookup reaches the right-hand edge, the eight bytes
    // read from texel x of a row stay inside that row, and so do the four
    // bytes written for pixel x. The lanes are laid out for little-endian
    // machines; others take the plain code for every pixel.
    constexpr std::uint32_t kOverRead = kBytes == 3 ? 2 : 1;
    constexpr bool kLanesFit = std::endian::native == std::endian::little;
    const std::uint32_t plain =
        kLanesFit && width > m_widestShift + kOverRead ? width - m_widestShift - kOverRead : 0;
    std::uint32_t x = 0;
    // Two pixels at a time, so that the second step fills every lane.
    for (; x + 1 < plain; x += 2) {
        const Tap& first = taps[m_kindOfColumn[(offset + x) & 0xFF]];
        const Tap& second = taps[m_kindOfColumn[(offset + x + 1) & 0xFF]];
        const std::size_t at = x * kBytes;
        const auto one = reinterpret_cast<Quads>(Along<kBytes>(first, at));
        const auto two = reinterpret_cast<Quads>(Along<kBytes>(second, at + kBytes));
        // Row0's results of both pixels, row1's, and their weights.
        const auto lower = reinterpret_cast<Lanes>(Quads{one[0], two[0]});
        const auto upper = reinterpret_cast<Lanes>(Quads{one[1], two[1]});
        const auto keep = reinterpret_cast<Lanes>(Quads{first.keepUp, second.keepUp});
        const auto take = reinterpret_cast<Lanes>(Quads{first.takeUp, second.takeUp});
        const Lanes pixels = (lower * keep + upper * take + 128) >> 8;
        const Bytes8 channels = __builtin_convertvector(pixels, Bytes8);
        if constexpr (kBytes == 4) {
            std::memcpy(out + at, &channels, sizeof channels);
        } else {
            // Four bytes a pixel: the fourth is the next pixel's first,
            // written again with it.
            std::uint64_t both;
            std::memcpy(&both, &channels, sizeof both);
            const auto left = static_cast<std::uint32_t>(both);
            const auto right = static_cast<std::uint32_t>(both >> 32);
            std::memcpy(out + at, &left, sizeof left);
            std::memcpy(out + at + kBytes, &right, sizeof right);
        }
    }
    // The rest (the right-hand edge), one channel at a time.
    for (; x < width; ++x) {
        const std::uint32_t kind = m_kindOfColumn[(offset + x) & 0xFF];
        const Tap& tap = taps[kind];
        const auto column = static_cast<std::uint32_t>(m_across[kind].texels);
        // Texel x of the shifted rows, and the next; past the right-hand
        // edge the last column (clamp) or from the left (wrap).
        const bool clamp = m_edges == EdgeMode::kClamp;
        const std::uint32_t reach = x + column;
        const std::uint32_t left = reach < width ? reach : clamp ? width - 1 : reach - width;
        const std::uint32_t right = left + 1 < width ? left + 1 : clamp ? left : 0;
        const std::uint8_t* row0 = tap.row0 - column * kBytes;
        const std::uint8_t* row1 = tap.row1 - column * kBytes;
        const std::uint32_t across = tap.across[0];
        const auto up = static_cast<std::uint32_t>(tap.takeUp & 0xFFFF);
        for (std::size_t i = 0; i < kBytes; ++i) {
            const std::uint32_t lower =
                Step(row0[left * kBytes + i], row0[right * kBytes + i], across);
            const std::uint32_t upper =
                Step(row1[left * kBytes + i], row1[right * kBytes + i], across);
            out[x * kBytes + i] = static_cast<std::uint8_t>(Step(lower, upper, up));
        }
    }
}

bool DisplacedRows::Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
                         std::size_t stride) const {
    if (!m_valid || y < 0 || count < 0 || count > m_height - y) return false;
    const std::size_t bytes = BytesPerPixel(m_layout);
    const std::size_t used = static_cast<std::size_t>(m_width) * bytes;
    const std::size_t padded = RowStride(m_layout, m_width);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* row = out + stride * static_cast<std::size_t>(i);
        if (bytes == 4) {
            FillRow<4>(y + i, row);
        } else {
            FillRow<3>(y + i, row);
        }
        std::memset(row + used, 0, padded - used);
    }
    return true;
}

std::optional<Picture> RenderDisplacedPicture(const Picture& picture,
                                              std::span<const std::int32_t> table,
                                              std::int32_t level, EdgeMode edges,
                                              unsigned threads) {
    const DisplacedRows rows(picture, table, level, edges);
    if (!rows.Valid()) return std::nullopt;
    std::optional<Picture> displaced = RenderRows(rows, threads);
    if (!displaced) return std::nullopt;
    displaced->kind = picture.kind;
    displaced->lossy = picture.lossy;
    try {
        displaced->iccProfile = picture.iccProfile;
        displaced->colourChunks = picture.colourChunks;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return displaced;
}

}  // namespace quellix
