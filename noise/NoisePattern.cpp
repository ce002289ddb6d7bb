// The displacement pattern's building blocks: the fixed gradient constants,
// the random lookup table and the texel filler.
//
// The filler never evaluates a texel per pixel. A level yields only 32
// distinct texels (one per gradient row), and row i of the picture is the
// same 256-texel sequence started at offset table[i] & 0xFF. So the filler
// computes the 32 texels, lays the sequence out once with enough repetition
// that any offset can be read without wrapping, and then copies each row
// from it: the fill runs at the speed of writing the buffer. A band of rows
// small enough to stay in the caches is then copied on to the driver at the
// speed of the caches.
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

// Columns after which a row's texels repeat: column indices wrap at 256.
constexpr std::size_t kPeriod = 256;

constexpr std::int32_t kMinTableSize = static_cast<std::int32_t>(kPeriod);

}  // namespace

void FillGradients(GradientTable& gradients) { gradients = kGradients; }

std::size_t RandomTableSize(std::int32_t width, std::int32_t height) {
    // Negative sides lose against the 256 floor, so the result is always a
    // usable, positive count.
    return static_cast<std::size_t>(std::max({width, height, kMinTableSize}));
}

namespace {

template <class Draw>
void DrawEntries(std::span<std::int32_t> table, Draw draw) {
    for (std::int32_t& entry : table) {
        const int r = draw() % 256;
        entry = r > 1 ? draw() % 256 : 1;
    }
}

}  // namespace

void DrawRandomTable(std::span<std::int32_t> table) {
    DrawEntries(table, [] { return std::rand(); });
}

void DrawRandomTable(std::span<std::int32_t> table, SeededRandom& random) {
    DrawEntries(table, [&random] { return random.Next(); });
}

LevelTexels TexelsAtLevel(const GradientTable& gradients, std::int32_t level) {
    const float s = static_cast<float>(level / 100.0 * 25);
    const float levelAsFloat = static_cast<float>(level);
    const float m = levelAsFloat <= s ? levelAsFloat : s;

    LevelTexels texels{};
    for (std::size_t k = 0; k < 32; ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            const float value = static_cast<float>(gradients[k][c]) * s + m;
            // |value| < 2^61 for any 32-bit gradient and level, so truncating
            // through 64 bits is always defined; the byte keeps the low 8 bits.
            // Components go in reverse: c0 is the texel's blue, c2 its red.
            texels[k][2 - c] = static_cast<std::uint8_t>(static_cast<std::int64_t>(value));
        }
        texels[k][3] = 255;
    }
    return texels;
}

std::optional<std::size_t> NoiseTexelBytes(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) return std::nullopt;
    // Both factors are below 2^31, so the product of three stays below 2^64.
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(width)} *
                                static_cast<std::uint32_t>(height) * kNoiseBytesPerTexel;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

NoiseRowFiller::NoiseRowFiller(std::int32_t width, std::int32_t height,
                               std::span<const std::int32_t> table, const GradientTable& gradients,
                               std::int32_t level)
    : m_width(width), m_height(height), m_table(table) {
    // The table covers every row index and every wrapped column index.
    if (!NoiseTexelBytes(width, height) || table.size() < RandomTableSize(width, height)) return;
    m_valid = true;

    const LevelTexels texels = TexelsAtLevel(gradients, level);
    std::uint32_t gradientTexels[32];
    for (std::size_t k = 0; k < 32; ++k) std::memcpy(&gradientTexels[k], texels[k].data(), 4);

    m_run = std::min(static_cast<std::size_t>(width), kRunTexels);
    const std::size_t sequenceTexels = kPeriod - 1 + m_run;
    for (std::size_t p = 0; p < sequenceTexels; ++p)
        m_sequence[p] = gradientTexels[table[p % kPeriod] & 0x1F];
}

bool NoiseRowFiller::FillRows(std::span<std::uint8_t> texels, std::int32_t first,
                              std::int32_t count) const {
    if (!m_valid || first < 0 || count < 0 || count > m_height - first) return false;
    const auto columns = static_cast<std::size_t>(m_width);
    if (texels.size() != columns * static_cast<std::size_t>(count) * kNoiseBytesPerTexel)
        return false;

    std::uint8_t* out = texels.data();
    for (std::int32_t i = first; i < first + count; ++i) {
        // Only the entry's low 8 bits count; masking first also keeps an
        // out-of-range entry from overflowing when the column is added.
        const std::uint32_t* from =
            m_sequence.data() + (m_table[static_cast<std::size_t>(i)] & 0xFF);
        for (std::size_t j = 0; j < columns; j += m_run) {
            const std::size_t n = std::min(m_run, columns - j) * kNoiseBytesPerTexel;
            std::memcpy(out, from, n);
            out += n;
        }
    }
    return true;
}

bool FillNoiseTexels(std::span<std::uint8_t> texels, std::int32_t width, std::int32_t height,
                     std::span<const std::int32_t> table, const GradientTable& gradients,
                     std::int32_t level) {
    const NoiseRowFiller filler(width, height, table, gradients, level);
    return filler.FillRows(texels, 0, height);
}

}  // namespace quellix
