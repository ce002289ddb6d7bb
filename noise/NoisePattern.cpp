// The displacement pattern's building blocks: the fixed gradient constants,
// the random lookup table and the texel filler.
//
// The filler never evaluates a texel per pixel. A level yields only 32
// distinct texels (one per gradient row), and row i of the picture is the
// same 256-texel sequence started at offset table[i] & 0xFF. So the filler
// computes the 32 texels, lays the sequence out once with enough repetition
// that any offset can be read without wrapping, and then copies each row
// from it: the fill runs at the speed of writing the buffer.
#include "noise/NoisePattern.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quellix {
namespace {

constexpr GradientTable kGradients = {{
    {1, 1, -1}, {1, -1, -1}, {-1, -1, 1}, {-1, 1, -1},  //  0.. 3
    {1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},  {-1, -1, 1},  //  4.. 7
    {1, -1, 1}, {1, -1, 1},  {1, 1, -1},  {1, -1, 1},   //  8..11
    {-1, 1, 1}, {-1, 1, 1},  {-1, -1, 1}, {-1, -1, 1},  // 12..15
    {1, -1, 1}, {1, 1, 1},   {1, -1, 1},  {1, -1, 1},   // 16..19
    {-1, 1, 1}, {-1, 1, 1},  {-1, 1, -1}, {-1, 1, -1},  // 20..23
    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    // 24..27
    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    // 28..31
}};

constexpr std::size_t kBytesPerTexel = 3;
// Columns after which a row's texels repeat: column indices wrap at 256.
constexpr std::size_t kPeriod = 256;
// Longest run copied in one go. A multiple of the period, so every run of a
// row starts at the row's own offset; small enough that the sequence stays in
// the first-level caches and on the stack.
constexpr std::size_t kRunTexels = 16 * kPeriod;

constexpr std::int32_t kMinTableSize = static_cast<std::int32_t>(kPeriod);

}  // namespace

void FillGradients(GradientTable& gradients) { gradients = kGradients; }

std::size_t RandomTableSize(std::int32_t width, std::int32_t height) {
    // Negative sides lose against the 256 floor, so the result is always a
    // usable, positive count.
    return static_cast<std::size_t>(std::max({width, height, kMinTableSize}));
}

void DrawRandomTable(std::span<std::int32_t> table) {
    for (std::int32_t& entry : table) {
        const int r = std::rand() % 256;
        entry = r > 1 ? std::rand() % 256 : 1;
    }
}

std::optional<std::size_t> NoiseTexelBytes(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) return std::nullopt;
    // Both factors are below 2^31, so the product of three stays below 2^64.
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(width)} *
                                static_cast<std::uint32_t>(height) * kBytesPerTexel;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

bool FillNoiseTexels(std::span<std::uint8_t> texels, std::int32_t width, std::int32_t height,
                     std::span<const std::int32_t> table, const GradientTable& gradients,
                     std::int32_t level) {
    const std::optional<std::size_t> bytes = NoiseTexelBytes(width, height);
    // The table covers every row index and every wrapped column index.
    if (!bytes || texels.size() != *bytes || table.size() < RandomTableSize(width, height))
        return false;
    if (*bytes == 0) return true;

    const float s = static_cast<float>(level / 100.0 * 25);
    const float levelAsFloat = static_cast<float>(level);
    const float m = levelAsFloat <= s ? levelAsFloat : s;

    std::uint8_t gradientTexels[32][kBytesPerTexel];
    for (std::size_t k = 0; k < 32; ++k) {
        for (std::size_t c = 0; c < kBytesPerTexel; ++c) {
            const float value = static_cast<float>(gradients[k][c]) * s + m;
            // |value| < 2^61 for any 32-bit gradient and level, so truncating
            // through 64 bits is always defined; the byte keeps the low 8 bits.
            gradientTexels[k][c] = static_cast<std::uint8_t>(static_cast<std::int64_t>(value));
        }
    }

    // sequence[p] is the texel of wrapped column p % 256; it runs on past 256
    // so that a run of up to kRunTexels texels can start at any offset.
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t run = std::min(columns, kRunTexels);
    const std::size_t sequenceTexels = kPeriod - 1 + run;
    std::uint8_t sequence[(kPeriod - 1 + kRunTexels) * kBytesPerTexel];
    for (std::size_t p = 0; p < sequenceTexels; ++p) {
        const std::int32_t k = table[p % kPeriod] & 0x1F;
        std::memcpy(sequence + p * kBytesPerTexel, gradientTexels[k], kBytesPerTexel);
    }

    std::uint8_t* out = texels.data();
    for (std::int32_t i = 0; i < height; ++i) {
        // Only the entry's low 8 bits count; masking first also keeps an
        // out-of-range entry from overflowing when the column is added.
        const std::uint8_t* from =
            sequence + static_cast<std::size_t>(table[i] & 0xFF) * kBytesPerTexel;
        for (std::size_t j = 0; j < columns; j += run) {
            const std::size_t n = std::min(run, columns - j) * kBytesPerTexel;
            std::memcpy(out, from, n);
            out += n;
        }
    }
    return true;
}

}  // namespace quellix
