// The random displacement pattern: the gradient table, the random lookup
// table and the texel filler. Pure functions over plain buffers: no toolkit,
// no GL, so tests and benchmarks call them directly.
//
// Texel (i, j) of a width x height pattern (row i, column j, row 0 first, 3
// bytes per texel, rows packed) takes gradient row
//     k = table[(table[i] + j) & 0xFF] & 0x1F
// and byte c = trunc(gradients[k][c] * s + m) & 0xFF, with s = level / 100 * 25
// and m = min(level, s). Every row is thus the same 256-texel sequence rotated
// by table[i], which is what lets the filler copy rows instead of computing them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

using GradientTable = std::array<std::array<std::int32_t, 3>, 32>;

namespace quellix {

// Writes the fixed gradient constants.
void FillGradients(GradientTable& gradients);

// Entries the random table needs for a width x height picture: the larger
// side, and never fewer than 256 so that every lookup stays inside it.
std::size_t RandomTableSize(std::int32_t width, std::int32_t height);

// Draws each entry in order with rand(): r = rand() % 256; the entry is a
// second rand() % 256 when r > 1, else 1. The caller seeds the generator.
void DrawRandomTable(std::span<std::int32_t> table);

// Bytes of a packed width x height texel buffer, or nothing when a side is
// negative or the count does not fit in a signed 32-bit int.
std::optional<std::size_t> NoiseTexelBytes(std::int32_t width, std::int32_t height);

// Fills `texels` (exactly NoiseTexelBytes(width, height) bytes) with the
// pattern at noise level `level` (0..100; other values give the same formula
// without undefined behaviour). `table` must hold at least
// RandomTableSize(width, height) entries; DrawRandomTable keeps them in
// 0..255, and only the low 8 bits of an entry are used. Returns false,
// writing nothing, when the sizes do not fit those rules.
bool FillNoiseTexels(std::span<std::uint8_t> texels, std::int32_t width, std::int32_t height,
                     std::span<const std::int32_t> table, const GradientTable& gradients,
                     std::int32_t level);

}  // namespace quellix
