// The displaced picture on the CPU, without GL: the plain picture at level 0,
// wrapping at every edge when asked, clamping to them otherwise (and wrap
// giving the bytes of the build before clamp existed), the same bytes
// whatever the threads or the process,
// rows on demand equal to the whole picture's, the table's bounds, and what
// it refuses. tst_displace_gl holds the arithmetic against GL's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displace/DisplacedRows.h"
#include "displace/RowBands.h"
#include "noise/NoisePattern.h"
#include "seams/Allocation.h"
#include "support/RandomPictures.h"

namespace quellix::test {
namespace {

const char* NameOf(PixelLayout layout) { return layout == PixelLayout::Bgr24 ? "Bgr24" : "Rgba32"; }

std::string Describe(std::int32_t width, std::int32_t height, PixelLayout layout, int level) {
    return std::to_string(width) + " x " + std::to_string(height) + " " + NameOf(layout) +
           " level " + std::to_string(level);
}

// FNV-1a of the picture's bytes, in hex.
std::string Fingerprint(const Picture& picture) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < picture.Bytes(); ++i) {
        hash = (hash ^ picture.rows[i]) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

TEST(DisplacedPicture, AtLevelZeroIsThePictureItselfWithItsKindAndProfile) {
    for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Rgba32}) {
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{97, 61},
                                            std::pair{1, 300}, std::pair{301, 257}}) {
            SCOPED_TRACE(Describe(width, height, layout, 0));
            Picture picture = RandomPicture(width, height, layout, 5);
            picture.kind = PictureKind::Webp;
            picture.lossy = true;
            picture.iccProfile = {1, 2, 3, 4};
            const std::optional<Picture> displaced =
                RenderDisplacedPicture(picture, TableFor(width, height, 9), 0, EdgeMode::kClamp);
            ASSERT_TRUE(displaced);
            EXPECT_TRUE(SameBytes(*displaced, picture));
            EXPECT_EQ(displaced->opaque, picture.opaque);
            EXPECT_EQ(displaced->kind, PictureKind::Webp);
            EXPECT_TRUE(displaced->lossy);
            EXPECT_EQ(displaced->iccProfile, picture.iccProfile);
        }
    }
}

// With every entry of the table alike, every pixel gets the same texel, so
// moving the picture must move its displaced picture the same way; a lookup
// that failed to wrap at any edge, or wrapped wrongly, would break that near
// the edge. Texels of gradient rows 0, 2, 17 and 24 shift down only, across
// only, both ways fully and both ways half.
TEST(DisplacedPicture, WrapsAtEveryEdge) {
    for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Rgba32}) {
        for (const auto& [width, height] :
             {std::pair{1, 1}, std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}, std::pair{37, 29},
              std::pair{613, 3}, std::pair{3, 613}}) {
            const Picture picture = RandomPicture(width, height, layout, 17);
            for (const int level : {50, 100}) {
                for (const std::int32_t row : {0, 2, 17, 24}) {
                    SCOPED_TRACE(Describe(width, height, layout, level) + ", gradient row " +
                                 std::to_string(row));
                    const std::vector<std::int32_t> table(RandomTableSize(width, height), row);
                    const std::optional<Picture> displaced =
                        RenderDisplacedPicture(picture, table, level, EdgeMode::kWrap);
                    ASSERT_TRUE(displaced);
                    if (width * height > 1000) {
                        EXPECT_FALSE(SameBytes(*displaced, picture));
                    }
                    for (const auto& [right, up] :
                         {std::pair{1, 0}, std::pair{0, 1}, std::pair{width - 1, height - 1},
                          std::pair{width / 2, height / 3}}) {
                        const std::optional<Picture> ofRolled = RenderDisplacedPicture(
                            Rolled(picture, right, up), table, level, EdgeMode::kWrap);
                        ASSERT_TRUE(ofRolled);
                        EXPECT_TRUE(SameBytes(*ofRolled, Rolled(*displaced, right, up)))
                            << "moved " << right << " right, " << up << " up";
                    }
                }
            }
        }
    }
}

// A picture of a black half and a white half: left and right (`across`) or
// bottom and top, the black one first or last.
Picture Halves(std::int32_t width, std::int32_t height, PixelLayout layout, bool across,
               bool blackFirst) {
    Picture picture = RandomPicture(width, height, layout, 0);
    picture.opaque = true;
    const std::size_t bytes = BytesPerPixel(layout);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool first = across ? x < width / 2 : y < height / 2;
            std::uint8_t* pixel = picture.Row(y) + static_cast<std::size_t>(x) * bytes;
            std::memset(pixel, first == blackFirst ? 0 : 255, bytes);
            if (bytes == 4) pixel[3] = 255;
        }
    }
    return picture;
}

// Lookups move right and down (towards row 0) by at most 1.3 % of the width
// and 0.5 % of the height, so a pixel of the halves can take the other half's
// colour only in the few columns left of the middle (or rows above it), or
// from beyond an edge. At level 100 and seed 1, as a user met it: with wrap
// the last columns (or the bottom rows) took the opposite edge's colour; with
// clamp every pixel outside that band is the picture's own, at all four edges.
// Wrap keeps the bytes of the build before clamp existed (FNV-1a of each
// picture it rendered).
TEST(DisplacedPicture, ClampTakesTheEdgePixelAndWrapTheOppositeSidesAsBefore) {
    struct Case {
        const char* name;
        bool across;
        bool blackFirst;
        const char* wrappedBgr;
        const char* wrappedRgba;
    };
    const Case cases[] = {
        {"black left, white right", true, true, "e69e121c35203f45", "3ff2e888de7d683d"},
        {"white left, black right", true, false, "ff1271af0f826971", "3850ebe67dd83f75"},
        {"black bottom, white top", false, true, "aa1d95359f30c2f0", "bbf121d71beac9b4"},
        {"white bottom, black top", false, false, "258aa594424d5e88", "05413ced72914554"},
    };
    for (const Case& c : cases) {
        for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Rgba32}) {
            SCOPED_TRACE(std::string(c.name) + " " + NameOf(layout));
            const std::int32_t width = c.across ? 400 : 300;
            const std::int32_t height = c.across ? 300 : 400;
            const Picture picture = Halves(width, height, layout, c.across, c.blackFirst);
            const std::vector<std::int32_t> table = TableFor(width, height, 1);
            // Pixels outside the band by the middle that differ from the
            // picture, and inside it.
            auto changed = [&](const Picture& displaced) {
                std::pair<int, int> outsideAndInside{0, 0};
                const std::size_t bytes = BytesPerPixel(layout);
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        const std::size_t at = static_cast<std::size_t>(x) * bytes;
                        if (std::memcmp(displaced.Row(y) + at, picture.Row(y) + at, bytes) == 0) {
                            continue;
                        }
                        const bool inBand = c.across ? x < width / 2 && x >= width / 2 - 8
                                                     : y >= height / 2 && y < height / 2 + 4;
                        ++(inBand ? outsideAndInside.second : outsideAndInside.first);
                    }
                }
                return outsideAndInside;
            };

            const std::optional<Picture> clamped =
                RenderDisplacedPicture(picture, table, 100, EdgeMode::kClamp);
            ASSERT_TRUE(clamped);
            const auto [clampedOutside, clampedInside] = changed(*clamped);
            EXPECT_EQ(clampedOutside, 0);
            EXPECT_GT(clampedInside, 0);

            const std::optional<Picture> wrapped =
                RenderDisplacedPicture(picture, table, 100, EdgeMode::kWrap);
            ASSERT_TRUE(wrapped);
            EXPECT_GT(changed(*wrapped).first, 0);
            EXPECT_EQ(Fingerprint(*wrapped),
                      layout == PixelLayout::Bgr24 ? c.wrappedBgr : c.wrappedRgba);
        }
    }
}

TEST(DisplacedPicture, SameBytesOnAnyNumberOfThreads) {
    for (const auto& [width, height, layout] :
         {std::tuple{701, 487, PixelLayout::Bgr24}, std::tuple{333, 200, PixelLayout::Rgba32}}) {
        const Picture picture = RandomPicture(width, height, layout, 23);
        const std::vector<std::int32_t> table = TableFor(width, height, 29);
        for (const auto& [level, edges] :
             {std::pair{50, EdgeMode::kClamp}, std::pair{100, EdgeMode::kClamp},
              std::pair{100, EdgeMode::kWrap}}) {
            SCOPED_TRACE(Describe(width, height, layout, level) + " " +
                         std::string(EdgeModeKeyword(edges)));
            const std::optional<Picture> alone =
                RenderDisplacedPicture(picture, table, level, edges, 1);
            ASSERT_TRUE(alone);
            // More threads than bands too.
            for (const unsigned threads : {2u, 3u, UsableCores(), 0u, 200u}) {
                const std::optional<Picture> shared =
                    RenderDisplacedPicture(picture, table, level, edges, threads);
                ASSERT_TRUE(shared);
                EXPECT_TRUE(SameBytes(*shared, *alone)) << threads << " threads";
            }
        }
    }
}

// The child is a fresh run of this test binary (the "threadsafe" style
// executes it again), with its own address space layout and threads; it
// tells the fingerprint of its picture.
TEST(DisplacedPictureDeathTest, AnotherProcessRendersTheSameBytes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Picture picture = RandomPicture(640, 480, PixelLayout::Rgba32, 31);
    const std::vector<std::int32_t> table = TableFor(640, 480, 37);
    const std::optional<Picture> here =
        RenderDisplacedPicture(picture, table, 70, EdgeMode::kClamp);
    ASSERT_TRUE(here);
    EXPECT_EXIT(
        {
            const std::optional<Picture> there =
                RenderDisplacedPicture(picture, table, 70, EdgeMode::kClamp);
            std::fprintf(stderr, "picture %s\n", there ? Fingerprint(*there).c_str() : "none");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "picture " + Fingerprint(*here));
}

TEST(DisplacedRows, FillOfAnyRowsIsThoseRowsOfTheWholePicture) {
    for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Rgba32}) {
        // Padding the picture holds must not reach the rows written.
        const Picture picture = RandomPicture(257, 300, layout, 41, 0xAB);
        const std::vector<std::int32_t> table = TableFor(257, 300, 43);
        const DisplacedRows rows(picture, table, 100, EdgeMode::kClamp);
        ASSERT_TRUE(rows.Valid());
        EXPECT_EQ(rows.Layout(), layout);
        const std::optional<Picture> whole = RenderRows(rows);
        ASSERT_TRUE(whole);
        const std::size_t rowBytes = whole->Stride();
        const std::size_t used = 257 * BytesPerPixel(layout);
        for (std::int32_t y = 0; y < 300; ++y) {
            for (std::size_t i = used; i < rowBytes; ++i) ASSERT_EQ(whole->Row(y)[i], 0);
        }
        // Rows further apart than they need: the gaps stay as they were.
        const std::size_t stride = rowBytes + 13;
        for (const auto& [first, count] :
             {std::pair{0, 1}, std::pair{299, 1}, std::pair{17, 40}, std::pair{5, 0},
              std::pair{150, 150}, std::pair{0, 300}}) {
            SCOPED_TRACE(std::string(NameOf(layout)) + " rows " + std::to_string(first) + " + " +
                         std::to_string(count));
            std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(count) + 1, 0xEE);
            ASSERT_TRUE(rows.Fill(first, count, out.data(), stride));
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint8_t* row = out.data() + stride * static_cast<std::size_t>(i);
                ASSERT_EQ(std::memcmp(row, whole->Row(first + i), rowBytes), 0) << "row " << i;
                for (std::size_t g = rowBytes; g < stride; ++g) ASSERT_EQ(row[g], 0xEE);
            }
        }
        std::vector<std::uint8_t> out(stride * 2);
        for (const auto& [first, count] :
             {std::pair{-1, 1}, std::pair{300, 1}, std::pair{299, 2}, std::pair{0, -1}}) {
            EXPECT_FALSE(rows.Fill(first, count, out.data(), stride)) << first << " + " << count;
        }
    }
}

// A table is read at each row's index and each wrapped column (0..255), and
// only an entry's low 8 bits count, as for the displacement texture.
TEST(DisplacedRows, ReadsTheTableOnlyWhereThePatternDoes) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{255, 255},
                                        std::pair{17, 200}, std::pair{300, 1}, std::pair{2, 256}}) {
        SCOPED_TRACE(Describe(width, height, PixelLayout::Bgr24, 80));
        const Picture picture = RandomPicture(width, height, PixelLayout::Bgr24, 47);
        const std::vector<std::int32_t> drawn = TableFor(width, height, 53);
        // Exactly as many entries as the picture needs, on the heap with no
        // slack: a sanitizer build sees any read past them.
        const std::size_t size = RandomTableSize(width, height);
        ASSERT_EQ(drawn.size(), size);
        const auto exact = std::make_unique<std::int32_t[]>(size);
        std::copy(drawn.begin(), drawn.end(), exact.get());
        const std::optional<Picture> fromExact =
            RenderDisplacedPicture(picture, {exact.get(), size}, 80, EdgeMode::kClamp);
        ASSERT_TRUE(fromExact);

        std::vector<std::int32_t> longer = drawn;
        longer.resize(size + 300, 7);
        for (std::int32_t& entry : longer) entry += 256 * 3;
        const std::optional<Picture> fromLonger =
            RenderDisplacedPicture(picture, longer, 80, EdgeMode::kClamp);
        ASSERT_TRUE(fromLonger);
        EXPECT_TRUE(SameBytes(*fromLonger, *fromExact));

        EXPECT_FALSE(DisplacedRows(picture, {exact.get(), size - 1}, 80, EdgeMode::kClamp).Valid());
        EXPECT_FALSE(
            RenderDisplacedPicture(picture, {exact.get(), size - 1}, 80, EdgeMode::kClamp));
    }
}

TEST(DisplacedPicture, RefusesWhatItCannotRender) {
    const Picture good = RandomPicture(40, 30, PixelLayout::Rgba32, 59);
    const std::vector<std::int32_t> table = TableFor(40, 30, 61);
    Picture empty;
    Picture noRows;
    noRows.width = 40;
    noRows.height = 30;
    for (const Picture* picture : {&empty, &noRows}) {
        const DisplacedRows rows(*picture, table, 50, EdgeMode::kClamp);
        EXPECT_FALSE(rows.Valid());
        std::uint8_t out[200 * 4];
        EXPECT_FALSE(rows.Fill(0, 1, out, 200 * 4));
        EXPECT_FALSE(RenderDisplacedPicture(*picture, table, 50, EdgeMode::kClamp));
    }
    // Memory short for the output.
    FailAllocationAfter(0);
    EXPECT_FALSE(RenderDisplacedPicture(good, table, 50, EdgeMode::kClamp));
    FailAllocationAfter(-1);
    EXPECT_TRUE(RenderDisplacedPicture(good, table, 50, EdgeMode::kClamp));
}

}  // namespace
}  // namespace quellix::test
