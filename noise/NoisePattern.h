// The random displacement pattern: the gradient table, the random lookup
// table and the texel filler. Pure functions over plain buffers: no toolkit,
// no GL, so tests and benchmarks call them directly.
//
// Texel (i, j) of a width x height pattern (row i, column j, row 0 first,
// rows packed) takes gradient row
//     k = table[(table[i] + j) & 0xFF] & 0x1F
// and component c = trunc(gradients[k][c] * s + m) & 0xFF, with
// s = level / 100 * 25 and m = min(level, s). Every row is thus the same
// 256-texel sequence rotated by table[i], which is what lets the filler copy
// rows instead of computing them.
//
// A texel is 4 bytes: red, green, blue, alpha, the layout the driver copies
// into its storage without converting. Component c2 is red, c1 green and c0
// blue; alpha is 255, what a texture without alpha samples as, so the shader
// sees the same four values either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "noise/SeededRandom.h"

namespace quellix {

using GradientTable = std::array<std::array<std::int32_t, 3>, 32>;

inline constexpr std::size_t kNoiseBytesPerTexel = 4;

// Writes the fixed gradient constants.
void FillGradients(GradientTable& gradients);

// Entries the random table needs for a width x height picture: the larger
// side, and never fewer than 256 so that every lookup stays inside it.
std::size_t RandomTableSize(std::int32_t width, std::int32_t height);

// Draws each entry in order with rand(): r = rand() % 256; the entry is a
// second rand() % 256 when r > 1, else 1. The caller seeds the generator.
void DrawRandomTable(std::span<std::int32_t> table);
// The same with a generator of the caller's own: the entries rand() gives
// after srand(seed) when `random` is SeededRandom(seed).
void DrawRandomTable(std::span<std::int32_t> table, SeededRandom& random);

// The texel of each gradient row k at `level` (the texel formula above), as
// 4 bytes red, green, blue, alpha: every texel of a pattern at that level is
// one of these.
using LevelTexels = std::array<std::array<std::uint8_t, kNoiseBytesPerTexel>, 32>;
LevelTexels TexelsAtLevel(const GradientTable& gradients, std::int32_t level);

// Bytes of a packed width x height texel buffer, or nothing when a side is
// negative or the count does not fit in a signed 32-bit int.
std::optional<std::size_t> NoiseTexelBytes(std::int32_t width, std::int32_t height);

// The pattern at one level, written a band of rows at a time, so that a
// large pattern can go to the driver through a small buffer that stays in
// the caches. Reads `table` in FillRows: the table must outlive the filler.
class NoiseRowFiller {
public:
    // `table` must hold at least RandomTableSize(width, height) entries;
    // DrawRandomTable keeps them in 0..255, and only the low 8 bits of an
    // entry are used. `level` is 0..100; other values give the same formula
    // without undefined behaviour. Valid() is false when the sizes do not fit
    // those rules.
    NoiseRowFiller(std::int32_t width, std::int32_t height, std::span<const std::int32_t> table,
                   const GradientTable& gradients, std::int32_t level);

    bool Valid() const { return m_valid; }
    // Writes rows first .. first + count - 1 into `texels`, which holds
    // exactly those rows. Returns false, writing nothing, when the filler is
    // not valid, the rows are not all inside the pattern or the buffer's size
    // differs.
    bool FillRows(std::span<std::uint8_t> texels, std::int32_t first, std::int32_t count) const;

private:
    // Longest run copied in one go: a multiple of the 256-column period, so
    // every run of a row starts at the row's own offset.
    static constexpr std::size_t kRunTexels = 16 * 256;

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::span<const std::int32_t> m_table;
    std::size_t m_run = 0;
    bool m_valid = false;
    // sequence[p] is the texel of wrapped column p % 256; it runs on past 256
    // so that a run can start at any offset.
    std::array<std::uint32_t, 255 + kRunTexels> m_sequence;
};

// Fills `texels` (exactly NoiseTexelBytes(width, height) bytes) with the whole
// pattern, under the rules of NoiseRowFiller. Returns false, writing nothing,
// when the sizes do not fit them.
bool FillNoiseTexels(std::span<std::uint8_t> texels, std::int32_t width, std::int32_t height,
                     std::span<const std::int32_t> table, const GradientTable& gradients,
                     std::int32_t level);

}  // namespace quellix
