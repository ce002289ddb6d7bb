// Tests of the displacement pattern: the gradient constants, the random table
// and the texel filler. The filler is checked against a slow per-texel
// evaluation written here from the formula, on buffers allocated at exactly
// the size the filler may touch, so a sanitizer build flags any stray access.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "noise/NoisePattern.h"
#include "support/NoiseFormula.h"

namespace quellix {
namespace {

using test::ReferenceTexels;

// Transcribed independently of the implementation.
constexpr GradientTable kExpectedGradients = {{
    {1, 1, -1},  {1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
    {-1, -1, 1}, {1, -1, 1},  {1, -1, 1},  {1, 1, -1},  {1, -1, 1}, {-1, 1, 1},  {-1, 1, 1},
    {-1, -1, 1}, {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {1, -1, 1}, {1, -1, 1},  {-1, 1, 1},
    {-1, 1, 1},  {-1, 1, -1}, {-1, 1, -1}, {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
}};

// Components far from +-1, including the extremes, so that wrapping to the
// low 8 bits, truncation of negatives and overflow handling all show.
GradientTable WideGradients() {
    // The base formula gives remainders 0 to 40, shifted to -20 to 20: row 1 starts 37 % 41 - 20 =
    // 17, then 48 % 41 - 20 = -13. Rows 3, 9 and 17 are overwritten afterwards, so those
    // assignments have to stay below the loops.
    GradientTable g{};
    for (int k = 0; k < 32; ++k)
        for (int c = 0; c < 3; ++c) g[k][c] = (k * 37 + c * 11) % 41 - 20;
    g[3] = {INT32_MAX, INT32_MIN, 1000};
    g[9] = {-1000, 255, -256};
    g[17] = {10000000, -10000000, 1234567};  // magnify the last bit of s
    return g;
}

// A heap block of exactly n elements: no slack for a stray read or write.
template <class T>
class ExactBuffer {
public:
    // new T[n] leaves plain integers uninitialised, hence the fill. A size of zero is allowed and
    // gives a block in which no element may be read, which the cases without rows or columns rely
    // on.
    ExactBuffer(std::size_t n, T fill) : data_(new T[n]), size_(n) {
        std::fill_n(data_.get(), n, fill);
    }
    // The spans borrow the block and are valid only while the buffer lives. A const buffer hands
    // out read-only elements; Copy() takes a snapshot that a later refill cannot change.
    std::span<T> Span() { return {data_.get(), size_}; }
    std::span<const T> Span() const { return {data_.get(), size_}; }
    std::vector<T> Copy() const { return {data_.get(), data_.get() + size_}; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_;
};

// Both bounds of the distribution are inclusive. A seed repeats its entries with the same standard
// library, but the distribution's mapping differs between libraries, so expectations must be
// computed from the table and not written down as bytes.
ExactBuffer<std::int32_t> RandomEntries(std::size_t n, unsigned seed) {
    ExactBuffer<std::int32_t> table(n, 0);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::int32_t> entry(0, 255);
    for (std::int32_t& e : table.Span()) e = entry(gen);
    return table;
}

// Each side is widened before multiplying, so the product is not formed in 32 bits. Sides must not
// be negative: a negative one would convert to a huge size.
std::size_t Bytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Fills a fresh, exactly sized buffer; fails the test if the filler refuses.
std::vector<std::uint8_t> Fill(std::int32_t width, std::int32_t height,
                               std::span<const std::int32_t> table, const GradientTable& gradients,
                               std::int32_t level) {
    // The 0xA5 prefill makes a skipped byte show up in comparisons, where zero could pass for a
    // real result. EXPECT is used because ASSERT returns without a value and does not compile in a
    // function that returns one; after a refusal the caller gets the prefill back.
    ExactBuffer<std::uint8_t> texels(Bytes(width, height), 0xA5);
    EXPECT_TRUE(FillNoiseTexels(texels.Span(), width, height, table, gradients, level));
    return texels.Copy();
}

std::vector<std::uint8_t> Fill(std::int32_t width, std::int32_t height,
                               std::span<const std::int32_t> table, std::int32_t level) {
    GradientTable gradients;
    FillGradients(gradients);
    return Fill(width, height, table, gradients, level);
}

TEST(NoiseGradients, AreTheFixedConstants) {
    GradientTable gradients;
    // 7 occurs nowhere in the expected table, so a component left unwritten fails the comparison.
    // Starting from zeros would hide a filler that skips rows 24 to 31.
    for (auto& row : gradients) row = {7, 7, 7};
    FillGradients(gradients);
    EXPECT_EQ(gradients, kExpectedGradients);
}

TEST(RandomTableSize, IsTheLargerSideButAtLeast256) {
    struct Case {
        std::int32_t width, height;
        std::size_t expected;
    };
    // 256 and 257 sit on either side of the minimum. The negative sides require a signed
    // comparison: converted to an unsigned size first, -5 would become enormous and win over 256.
    const Case cases[] = {
        {0, 0, 256},
        {100, 60, 256},
        {256, 1, 256},
        {700, 485, 700},
        {485, 700, 700},
        {257, 10, 257},
        {10, 300, 300},
        {-5, -7, 256},
        {-1, 1000, 1000},
        {INT32_MIN, INT32_MIN, 256},
        {INT32_MAX, 1, static_cast<std::size_t>(INT32_MAX)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RandomTableSize(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

TEST(NoiseTexelBytes, CountsPackedTexelsOrRefuses) {
    struct Case {
        std::int32_t width, height;
        // Zero bytes is a valid answer for an empty pattern, so a refusal needs its own value,
        // nullopt.
        std::optional<std::size_t> expected;
    };
    // The limit is what a signed 32-bit count holds: 536870911 * 4 = 2147483644 fits, one more
    // column gives 2147483648 and does not. 65536 x 65536 needs 2^34 bytes, which wraps to 0 in 32
    // bits, and two negative sides have a positive product, so neither case can be caught by
    // looking at the product's sign.
    const Case cases[] = {
        {0, 0, 0},
        {0, INT32_MAX, 0},
        {1, 1, 4},
        {700, 485, 1358000},
        {4096, 4096, 67108864},
        {16384, 16384, 1073741824},
        {536870911, 1, 2147483644},  // largest width that fits
        {536870912, 1, std::nullopt},
        {65536, 65536, std::nullopt},
        {INT32_MAX, INT32_MAX, std::nullopt},
        {-1, 5, std::nullopt},
        {5, -1, std::nullopt},
        {INT32_MIN, INT32_MIN, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoiseTexelBytes(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

TEST(DrawRandomTable, DrawsLikeTheReferenceAndConsumesTheSameNumbers) {
    for (const unsigned seed : {1u, 4242u, 2024u}) {
        SCOPED_TRACE(seed);
        // -1 lies outside the range of entries, so one that is not drawn fails the comparison.
        ExactBuffer<std::int32_t> table(4096, -1);
        std::srand(seed);
        DrawRandomTable(table.Span());
        // One extra draw records where the table left the generator. Equal tables alone would not
        // reveal a surplus draw after the last entry.
        const int nextAfterTable = std::rand();

        // The same seed replays the same sequence. No other call to std::rand may come between
        // here and the final comparison, because the generator's state is shared by the whole
        // process.
        std::srand(seed);
        std::vector<std::int32_t> expected;
        int forcedToOne = 0;
        for (int n = 0; n < 4096; ++n) {
            // An entry costs two draws, or just one when the first gives 0 or 1. Skipping that
            // second draw shifts all later entries, so the rule affects more than the entry it
            // sets to 1. About 4096 * 2 / 256 = 32 entries per seed are expected to take the short
            // way.
            const int r = std::rand() % 256;
            if (r > 1) {
                expected.push_back(std::rand() % 256);
            } else {
                expected.push_back(1);
                ++forcedToOne;
            }
        }
        ASSERT_GT(forcedToOne, 0) << "the seed never exercises the r <= 1 rule";
        EXPECT_EQ(table.Copy(), expected);
        EXPECT_EQ(nextAfterTable, std::rand()) << "a different number of draws was taken";
        for (const std::int32_t e : table.Span()) ASSERT_TRUE(e >= 0 && e <= 255) << e;
    }
}

// Bytes a level can produce: gradient -1 gives `low`, 0 gives `offset`
// (trunc s), +1 gives `high` (trunc 2s).
struct LevelBytes {
    std::int32_t level;
    std::uint8_t low, offset, high;
};
// With s a quarter of the level, 99 gives s = 24.75 and 2s = 49.5, cut to 24 and 49. At level 3, s
// = 0.75 and 2s = 1.5, so the offset is still 0 while high is already 1.
constexpr LevelBytes kLevels[] = {
    {0, 0, 0, 0},    {1, 0, 0, 0},    {3, 0, 0, 1},    {4, 0, 1, 2},     {7, 0, 1, 3},
    {50, 0, 12, 25}, {80, 0, 20, 40}, {99, 0, 24, 49}, {100, 0, 25, 50},
};

TEST(FillNoiseTexels, EachLevelGivesExactlyItsBytes) {
    const ExactBuffer<std::int32_t> table = RandomEntries(RandomTableSize(700, 485), 7);
    for (const LevelBytes& l : kLevels) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        // Being a set, it merges equal bytes: level 3 allows {0, 1} and level 0 only {0}.
        const std::set<std::uint8_t> allowed = {l.low, l.offset, l.high};
        const std::vector<std::uint8_t> texels = Fill(700, 485, table.Span(), l.level);
        std::set<std::uint8_t> seen;
        for (std::size_t t = 0; t < texels.size(); t += 4) {
            // The end of the range is exclusive, so this takes bytes t to t + 2 and leaves out the
            // alpha, which would otherwise add 255 to the set.
            seen.insert(texels.begin() + static_cast<std::ptrdiff_t>(t),
                        texels.begin() + static_cast<std::ptrdiff_t>(t + 3));
            ASSERT_EQ(texels[t + 3], 255) << "alpha of texel " << t / 4;
        }
        // Equality checks both directions: no other byte appears, and each allowed byte does occur
        // somewhere in the pattern.
        EXPECT_EQ(seen, allowed);
    }
}

TEST(FillNoiseTexels, GradientRowsWithoutDirectionGiveTheOffsetInAllComponents) {
    // Entries whose low 5 bits pick rows 24 to 31; high bits must not matter.
    const std::int32_t rows24To31[] = {24, 25, 26, 27, 28, 29, 30, 31, 56, 63, 88, 255};
    ExactBuffer<std::int32_t> table(RandomTableSize(37, 300), 0);
    std::span<std::int32_t> entries = table.Span();
    // Repeating the list over the whole table means that whichever entry a texel uses leads to a
    // row of zeros. For example, 88 = 64 + 24 picks row 24 and 255 = 224 + 31 picks row 31.
    for (std::size_t p = 0; p < entries.size(); ++p)
        entries[p] = rows24To31[p % std::size(rows24To31)];
    for (const LevelBytes& l : kLevels) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        const std::vector<std::uint8_t> texels = Fill(37, 300, table.Span(), l.level);
        for (std::size_t b = 0; b < texels.size(); ++b)
            ASSERT_EQ(texels[b], b % 4 == 3 ? 255 : l.offset) << "byte " << b;
    }
}

TEST(FillNoiseTexels, RefillingRestoresTheSamePattern) {
    const ExactBuffer<std::int32_t> table = RandomEntries(RandomTableSize(700, 485), 11);
    GradientTable gradients;
    FillGradients(gradients);
    // One buffer serves all the fills below, so each has to overwrite what the previous level left
    // there.
    ExactBuffer<std::uint8_t> texels(Bytes(700, 485), 0);

    ASSERT_TRUE(FillNoiseTexels(texels.Span(), 700, 485, table.Span(), gradients, 50));
    const std::vector<std::uint8_t> at50 = texels.Copy();
    // The returned value matters here: a filler that refused would leave the first pattern in
    // place, and the comparison after it would still pass.
    ASSERT_TRUE(FillNoiseTexels(texels.Span(), 700, 485, table.Span(), gradients, 50));
    EXPECT_EQ(texels.Copy(), at50);

    // s = 12.75 truncates to the same bytes as 12.5; rounding would not.
    ASSERT_TRUE(FillNoiseTexels(texels.Span(), 700, 485, table.Span(), gradients, 51));
    EXPECT_EQ(texels.Copy(), at50);
    // A clearly different level comes in between, so that the last fill at 50 has something to
    // undo.
    ASSERT_TRUE(FillNoiseTexels(texels.Span(), 700, 485, table.Span(), gradients, 80));
    EXPECT_NE(texels.Copy(), at50);
    ASSERT_TRUE(FillNoiseTexels(texels.Span(), 700, 485, table.Span(), gradients, 50));
    EXPECT_EQ(texels.Copy(), at50);
}

TEST(FillNoiseTexels, MatchesThePerTexelFormula) {
    struct Case {
        const char* name;
        std::int32_t width, height, level;
        bool wideGradients;
    };
    // The sizes without columns or rows expect success with an empty result, not a refusal, since
    // Fill checks the returned value.
    const Case cases[] = {
        {"built-in picture size", 700, 485, 50, false},
        {"both sides under 256", 100, 60, 100, false},
        {"one texel", 1, 1, 99, false},
        {"odd width", 3, 5, 7, false},
        {"width just over 256", 257, 3, 50, false},
        {"height over width and 256", 255, 300, 80, false},
        {"tall and thin", 13, 700, 4, false},
        {"wide and flat", 1000, 2, 50, false},
        {"wider than one copy run", 9001, 3, 100, false},
        {"no columns", 0, 7, 50, false},
        {"no rows", 7, 0, 50, false},
        {"wide gradients", 301, 77, 50, true},
        // s computed in float would be 13.249999 here, not 13.25.
        {"wide gradients, scale rounded from double", 90, 270, 53, true},
        {"level outside the slider's range", 64, 64, -250, true},
        {"large level", 64, 64, 100000, true},
    };
    GradientTable standard;
    FillGradients(standard);
    const GradientTable wide = WideGradients();
    // Incremented before use, so the first case gets seed 101 and each case its own table.
    // Inserting a case changes the tables of those after it.
    unsigned seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer<std::int32_t> table =
            RandomEntries(RandomTableSize(c.width, c.height), ++seed);
        const GradientTable& gradients = c.wideGradients ? wide : standard;
        // The reference side takes the transcribed constants and not the output of FillGradients,
        // so a wrong built-in gradient that affects the pattern shows here too.
        EXPECT_EQ(Fill(c.width, c.height, table.Span(), gradients, c.level),
                  ReferenceTexels(c.width, c.height, table.Span(),
                                  c.wideGradients ? wide : kExpectedGradients, c.level));
    }
}

TEST(FillNoiseTexels, UsesOnlyTheLowEightBitsOfEntries) {
    const ExactBuffer<std::int32_t> table = RandomEntries(256, 3);
    ExactBuffer<std::int32_t> noisy(256, 0);
    for (std::size_t p = 0; p < 256; ++p) {
        const std::int32_t low = table.Span()[p];
        // The low byte of each value is zero, so adding 0 to 255 fills just that byte and cannot
        // overflow: INT32_MAX - 255 + 255 is exactly INT32_MAX. With low = 7, -256 + 7 = -249,
        // whose low 8 bits are again 7.
        const std::int32_t highBits[] = {INT32_MIN, INT32_MAX - 255, -256, 0x12345600};
        noisy.Span()[p] = highBits[p % 4] + low;
    }
    EXPECT_EQ(Fill(200, 100, noisy.Span(), 50), Fill(200, 100, table.Span(), 50));
}

TEST(NoiseRowFiller, AnyBandsGiveTheWholePattern) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::vector<std::int32_t> bands;  // rows per band, in order; they cover the height
    };
    // The bands of a case must add up to its height, as in 5 * 93 + 20 = 485. The empty band at
    // the end of 90 x 270 starts at row 270, one past the last, and must still be accepted.
    const Case cases[] = {
        {"one band", 301, 77, {77}},
        {"single rows", 257, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"uneven bands", 700, 485, {93, 93, 93, 93, 93, 20}},
        {"empty bands between", 90, 270, {0, 100, 0, 170, 0}},
        {"wider than one copy run", 9001, 3, {2, 1}},
    };
    GradientTable gradients;
    FillGradients(gradients);
    unsigned seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer<std::int32_t> table =
            RandomEntries(RandomTableSize(c.width, c.height), ++seed);
        // A single const filler serves all bands of a case, so a band's result may depend only on
        // its first row and count.
        const NoiseRowFiller filler(c.width, c.height, table.Span(), gradients, 80);
        ASSERT_TRUE(filler.Valid());
        std::vector<std::uint8_t> joined;
        std::int32_t first = 0;
        for (const std::int32_t rows : c.bands) {
            // The buffer holds this band alone: its first byte belongs to row `first`, not to row
            // 0 of the pattern. An empty band gets zero bytes and still has to succeed.
            ExactBuffer<std::uint8_t> band(Bytes(c.width, rows), 0xA5);
            ASSERT_TRUE(filler.FillRows(band.Span(), first, rows)) << "rows from " << first;
            const std::vector<std::uint8_t> bytes = band.Copy();
            joined.insert(joined.end(), bytes.begin(), bytes.end());
            first += rows;
        }
        EXPECT_EQ(joined, ReferenceTexels(c.width, c.height, table.Span(), gradients, 80));
    }
}

TEST(NoiseRowFiller, RefusesRowsOutsideThePatternWithoutWriting) {
    struct Case {
        const char* name;
        std::int32_t first, count;
        std::size_t bytes;
    };
    // The pattern has 10 rows, so 9 + 2 goes one too far. 5 + INT32_MAX does not fit in 32 bits
    // and could wrap to a negative sum that passes a plain comparison with the height; its buffer
    // matches the five rows that really remain.
    const Case cases[] = {
        {"negative first row", -1, 2, Bytes(20, 2)},
        {"negative count", 3, -1, 0},
        {"past the last row", 9, 2, Bytes(20, 2)},
        {"count overflowing", 5, INT32_MAX, Bytes(20, 5)},
        {"buffer for another count", 0, 3, Bytes(20, 2)},
    };
    const ExactBuffer<std::int32_t> table = RandomEntries(256, 9);
    GradientTable gradients;
    FillGradients(gradients);
    const NoiseRowFiller filler(20, 10, table.Span(), gradients, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer<std::uint8_t> texels(c.bytes, 0xA5);
        EXPECT_FALSE(filler.FillRows(texels.Span(), c.first, c.count));
        EXPECT_EQ(texels.Copy(), std::vector<std::uint8_t>(c.bytes, 0xA5));
    }
    // A height of 300 needs 300 entries and the table has 256. Construction itself reports
    // nothing, so Valid() has to tell, and FillRows must refuse even a row and buffer that would
    // otherwise fit.
    const NoiseRowFiller shortTable(20, 300, table.Span(), gradients, 50);
    EXPECT_FALSE(shortTable.Valid());
    ExactBuffer<std::uint8_t> one(Bytes(20, 1), 0xA5);
    EXPECT_FALSE(shortTable.FillRows(one.Span(), 0, 1));
}

TEST(FillNoiseTexels, RefusesUnfitSizesWithoutWriting) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::size_t texelBytes, tableEntries;
    };
    // The negative sizes come with the byte count their absolute values would need, such as 4 * 4
    // * 4 = 64, so a matching buffer cannot stand in for the sign check. 10 x 10 takes exactly 400
    // bytes: 399 and 401 are both refused. In the last two cases the buffer fits and only the
    // table is one entry short.
    const Case cases[] = {
        {"negative width", -1, 10, 40, 256},
        {"negative height", 10, -1, 40, 256},
        {"both negative", -4, -4, 64, 256},
        {"byte count overflows", 65536, 65536, 64, 65536},
        {"byte count just over 31 bits", 536870912, 1, 64, 256},
        {"buffer one byte short", 10, 10, 399, 256},
        {"buffer one byte long", 10, 10, 401, 256},
        {"buffer of three-byte texels", 10, 10, 300, 256},
        {"table under 256 entries", 100, 60, 24000, 255},
        {"table shorter than the height", 10, 300, 12000, 299},
    };
    GradientTable gradients;
    FillGradients(gradients);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer<std::uint8_t> texels(c.texelBytes, 0xA5);
        const ExactBuffer<std::int32_t> table(c.tableEntries, 7);
        EXPECT_FALSE(
            FillNoiseTexels(texels.Span(), c.width, c.height, table.Span(), gradients, 50));
        // The buffer must be untouched, so the checks have to come before the first write.
        // Parentheses matter in the vector: braces would make a list of two elements instead of a
        // count and a value.
        EXPECT_EQ(texels.Copy(), std::vector<std::uint8_t>(c.texelBytes, 0xA5));
    }
}

}  // namespace
}  // namespace quellix
