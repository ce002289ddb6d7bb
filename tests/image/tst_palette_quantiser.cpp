// The palette and the error diffusion GIF files are written with: the
// nearest entry always found, few colours kept exactly, a palette that fits a
// photograph better than a uniform one, gradients whose local mean survives
// dithering (no bands, no seams between the bands of rows dithered apart),
// and the same bytes on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/PaletteQuantiser.h"
#include "image/PictureEncoding.h"
#include "support/AnimationFiles.h"
#include "support/EncoderPictures.h"
#include "support/LibraryDecoders.h"

namespace quellix::test {
namespace {

int Distance(int r, int g, int b, const PaletteColour& p) {
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

TEST(PaletteMap, FindsTheNearestEntryForAnyColour) {
    std::mt19937 random(5);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    struct Case {
        const char* name;
        std::vector<PaletteColour> palette;
    };
    std::vector<Case> cases = {{"one entry", {{10, 200, 30}}},
                               {"black and white", {{0, 0, 0}, {255, 255, 255}}}};
    Case spread{"256 anywhere", {}};
    Case clustered{"256 within a few steps of one grey", {}};
    Case repeated{"the same 3 over and over", {}};
    for (int i = 0; i < 256; ++i) {
        spread.palette.push_back({byte(), byte(), byte()});
        clustered.palette.push_back({static_cast<std::uint8_t>(120 + byte() % 9),
                                     static_cast<std::uint8_t>(120 + byte() % 9),
                                     static_cast<std::uint8_t>(120 + byte() % 9)});
        repeated.palette.push_back(PaletteColour{std::uint8_t(i % 3 * 100), 7, 250});
    }
    cases.push_back(spread);
    cases.push_back(clustered);
    cases.push_back(repeated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaletteMap map(c.palette, 4);
        int wrong = 0;
        for (int i = 0; i < 100000; ++i) {
            // Every grey and corner too, beside random colours.
            const int r = i < 256 ? i : byte(), g = i < 256 ? i : byte(), b = i < 256 ? i : byte();
            const std::uint8_t found = map.Nearest(r, g, b);
            ASSERT_LT(found, c.palette.size());
            int best = Distance(r, g, b, c.palette[0]);
            for (const PaletteColour& p : c.palette) best = std::min(best, Distance(r, g, b, p));
            if (Distance(r, g, b, c.palette[found]) != best) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// `count` colours, each on a run of pixels.
ColourCensus CensusOf(const std::vector<std::array<std::uint8_t, 4>>& pixels) {
    ColourCensus census;
    for (const auto& pixel : pixels) census.AddRow(pixel.data(), 1, true);
    return census;
}

TEST(ColourCensus, NoMoreColoursThanThePaletteHoldsAreKeptExactly) {
    std::vector<std::array<std::uint8_t, 4>> pixels;
    for (int i = 0; i < 256; ++i) {
        pixels.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                          static_cast<std::uint8_t>(255 - i), 255});
    }
    // Clear pixels are not counted.
    pixels.push_back({1, 2, 3, 127});
    // Split in two censuses and merged, as bands of rows are.
    ColourCensus census = CensusOf({pixels.begin(), pixels.begin() + 100});
    census.Merge(CensusOf({pixels.begin() + 100, pixels.end()}));
    std::vector<PaletteColour> palette = census.MakePalette(256, 1);
    ASSERT_EQ(palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const PaletteColour want{pixels[i][0], pixels[i][1], pixels[i][2]};
        EXPECT_NE(std::find(palette.begin(), palette.end(), want), palette.end()) << i;
    }
    // One entry fewer than colours: they are no longer kept.
    const std::vector<PaletteColour> fewer = census.MakePalette(255, 1);
    EXPECT_LE(fewer.size(), 255u);
    EXPECT_GE(fewer.size(), 128u);
    EXPECT_EQ(ColourCensus().MakePalette(256, 1).size(), 1u);
}

// Mean squared error (weighted as the palette weighs it) of every pixel of
// `picture` to its nearest entry.
double NearestError(const Picture& picture, const std::vector<PaletteColour>& palette) {
    const PaletteMap map(palette, 0);
    double total = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto p = PixelFromTop(picture, x, y);
            total += Distance(p[0], p[1], p[2], palette[map.Nearest(p[0], p[1], p[2])]);
        }
    }
    return total / (static_cast<double>(picture.width) * picture.height);
}

TEST(ColourCensus, APhotographsPaletteFitsItFarBetterThanAUniformOne) {
    const Picture photo = LoadDib(QUELLIX_LANDSCAPE_DIB);
    ColourCensus census;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(photo.width) * 4);
    for (std::int32_t y = 0; y < photo.height; ++y) {
        for (std::int32_t x = 0; x < photo.width; ++x) {
            const auto p = PixelFromTop(photo, x, y);
            std::copy(p.begin(), p.end(), row.begin() + x * 4);
        }
        census.AddRow(row.data(), photo.width, false);
    }
    const std::vector<PaletteColour> made = census.MakePalette(256, 0);
    ASSERT_EQ(made.size(), 256u);
    // 6 x 7 x 6 levels: 252 colours spread over the whole cube.
    std::vector<PaletteColour> uniform;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) {
                uniform.push_back({static_cast<std::uint8_t>(r * 51),
                                   static_cast<std::uint8_t>(g * 255 / 6),
                                   static_cast<std::uint8_t>(b * 51)});
            }
        }
    }
    const double madeError = NearestError(photo, made);
    const double uniformError = NearestError(photo, uniform);
    EXPECT_LT(madeError * 4, uniformError) << madeError << " against " << uniformError;
}

// A gradient of thousands of colours through a palette of 256: without
// error diffusion it would fall into flat bands. Dithered, each 8 x 8
// block's mean stays on the gradient, across the rows where one band of
// dithered rows meets the next too.
TEST(GifEncoding, AGradientsLocalMeanFollowsTheGradient) {
    for (const Alpha alpha : {Alpha::Opaque, Alpha::Varying}) {
        SCOPED_TRACE(alpha == Alpha::Opaque ? "opaque" : "transparent");
        const Picture gradient = SmoothPicture(512, 96, PixelLayout::Rgba32, alpha);
        const std::vector<std::uint8_t> file = Encode(gradient, PictureFormat::Gif);
        const std::optional<DecodedPicture> decoded = DecodeGif(file);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->channels, alpha == Alpha::Opaque ? 3 : 4);
        double worst = 0;
        double total = 0;
        long channels = 0;
        for (int by = 0; by < 96; by += 8) {
            for (int bx = 0; bx < 512; bx += 8) {
                // Over the pixels shown: clear ones show nothing.
                double want[3] = {}, got[3] = {};
                int shown = 0;
                for (int y = by; y < by + 8; ++y) {
                    for (int x = bx; x < bx + 8; ++x) {
                        const auto p = PixelFromTop(gradient, x, y);
                        if (p[3] < 128) continue;
                        const std::uint8_t* out =
                            decoded->pixels.data() +
                            (static_cast<std::size_t>(y) * 512 + x) * decoded->channels;
                        ++shown;
                        for (int c = 0; c < 3; ++c) {
                            want[c] += p[c];
                            got[c] += out[c];
                            total += std::abs(out[c] - p[c]);
                            ++channels;
                        }
                    }
                }
                if (shown < 32) continue;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(want[c] - got[c]) / shown);
            }
        }
        // Palette colours here lie some 16 levels apart: nearest colours
        // alone stray up to half that.
        EXPECT_LE(worst, 2.5) << "a block's mean strays from the gradient";
        EXPECT_LE(total / static_cast<double>(channels), 6.0);
    }
}

TEST(GifEncoding, FramesOfAPhotographStayCloseToIt) {
    const Picture photo = Scattered(LoadDib(QUELLIX_LANDSCAPE_DIB));
    const std::vector<Picture> frames = RolledFrames(photo, 3, 101);
    const std::vector<std::uint8_t> file = WriteAnimation(PictureFormat::Gif, frames, {100}, 0);
    const std::optional<ReadAnimation> read = ReadWithPillow(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->frames.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        double total = 0;
        for (std::int32_t y = 0; y < photo.height; ++y) {
            for (std::int32_t x = 0; x < photo.width; ++x) {
                const auto want = PixelFromTop(frames[k], x, y);
                const std::uint8_t* got =
                    read->frames[k].data() + (static_cast<std::size_t>(y) * photo.width + x) * 4;
                for (int c = 0; c < 3; ++c) total += std::abs(got[c] - want[c]);
            }
        }
        EXPECT_LE(total / (3.0 * photo.width * photo.height), 8.0) << "frame " << k;
    }
}

// Pixel (x, y) of a picture with 200 colours, and alpha on both sides of 128.
std::uint32_t FewColours(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
    const auto i = static_cast<std::uint32_t>((x * 7 + y * 3) % 200);
    return (i * 13 & 0xFF) << 24 | (i * 101 & 0xFF) << 16 | (255 - i) << 8 |
           (x % 3 == 0 ? 127 : 128 + i % 128);
}

TEST(GifEncoding, AStillOfFewColoursKeepsThemExactly) {
    for (const Alpha alpha : {Alpha::Opaque, Alpha::Varying}) {
        SCOPED_TRACE(alpha == Alpha::Opaque ? "opaque" : "transparent");
        const Picture picture = MakePicture(203, 101, PixelLayout::Rgba32, alpha, FewColours);
        const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Gif);
        const std::optional<DecodedPicture> decoded = DecodeGif(file);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->channels, alpha == Alpha::Opaque ? 3 : 4);
        int wrong = 0;
        for (std::int32_t y = 0; y < picture.height; ++y) {
            for (std::int32_t x = 0; x < picture.width; ++x) {
                const auto want = PixelFromTop(picture, x, y);
                const std::uint8_t* got =
                    decoded->pixels.data() +
                    (static_cast<std::size_t>(y) * picture.width + x) * decoded->channels;
                const bool shown = want[3] >= 128;
                if (decoded->channels == 4 && got[3] != (shown ? 255 : 0)) ++wrong;
                if (shown && !std::equal(got, got + 3, want.begin())) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Identify(file), "GIF 203 101");
    }
}

TEST(GifEncoding, TheSameBytesOnOneTwoAndEveryThread) {
    const std::vector<Picture> frames =
        RolledFrames(SmoothPicture(300, 211, PixelLayout::Rgba32, Alpha::Varying), 3);
    EncodeOptions options;
    options.threads = 1;
    const std::vector<std::uint8_t> one =
        WriteAnimation(PictureFormat::Gif, frames, {70}, 0, options);
    ASSERT_FALSE(one.empty());
    // 16: several frames compressed at once.
    for (unsigned threads : {2u, 16u, 0u}) {
        options.threads = threads;
        EXPECT_EQ(WriteAnimation(PictureFormat::Gif, frames, {70}, 0, options), one)
            << threads << " threads";
    }
}

}  // namespace
}  // namespace quellix::test
