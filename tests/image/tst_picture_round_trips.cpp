// Every kind of file read back by its own library (libpng, libjpeg, libwebp,
// libtiff, and the program's reader for BMP) and by ImageMagick's identify:
// the same pixels where the kind is lossless, close ones where it is lossy,
// alpha kept where the kind holds it and laid over white elsewhere, the
// colour profile and the description carried. PNG gives the same bytes at
// any number of threads and stays as small as the earlier single-threaded
// encoder made it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureEncoding.h"
#include "image/PictureReader.h"
#include "support/EncoderPictures.h"
#include "support/IccProfiles.h"
#include "support/LibraryDecoders.h"
#include "support/ReferenceEncoders.h"

namespace quellix::test {
namespace {

std::optional<DecodedPicture> DecodeBmp(std::span<const std::uint8_t> bytes) {
    DecodedPicture picture;
    std::int32_t width = 0, height = 0;
    PixelBuffer rows;
    if (!DecodeBmpBytes(bytes, width, height, rows)) return std::nullopt;
    picture.width = width;
    picture.height = height;
    picture.channels = 3;
    const std::size_t stride = RowStride(PixelLayout::Bgr24, width);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* bgr = rows.get() + stride * y + x * 3;
            picture.pixels.insert(picture.pixels.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    return picture;
}

struct Kind {
    PictureFormat format;
    const char* name;
    std::optional<DecodedPicture> (*decode)(std::span<const std::uint8_t>);
    bool exact;
    bool keepsAlpha;
    bool keepsMetadata;
    const char* identified;  // ImageMagick's name for it
    EncodeOptions options;
};

EncodeOptions Lossless() {
    EncodeOptions options;
    options.lossless = true;
    return options;
}

const Kind kKinds[] = {
    {PictureFormat::Png, "PNG", DecodePng, true, true, true, "PNG", {}},
    {PictureFormat::Bmp, "BMP", DecodeBmp, true, false, false, "BMP3", {}},
    {PictureFormat::Jpeg, "JPEG", DecodeJpeg, false, false, true, "JPEG", {}},
    {PictureFormat::Webp, "lossy WebP", DecodeWebp, false, true, true, "WEBP", {}},
    {PictureFormat::Webp, "lossless WebP", DecodeWebp, true, true, true, "WEBP", Lossless()},
    {PictureFormat::Tiff, "TIFF", DecodeTiff, true, true, true, "TIFF", {}},
};

struct Source {
    const char* name;
    PixelLayout layout;
    Alpha alpha;
};

const Source kSources[] = {
    {"BGR", PixelLayout::Bgr24, Alpha::Opaque},
    {"opaque RGBA", PixelLayout::Rgba32, Alpha::Opaque},
    {"transparent RGBA", PixelLayout::Rgba32, Alpha::Varying},
};

// The pixel as a file without alpha should hold it: over white, unrounded.
double OverWhite(std::uint8_t c, std::uint8_t a) { return c * (a / 255.0) + 255 * (1 - a / 255.0); }

struct Differences {
    int wrong = 0;         // channels off by more than the rounding
    double meanError = 0;  // over every colour channel compared
    int maxError = 0;
};

// Compares the decoded pixels with the picture's, top row first.
Differences Compare(const Picture& picture, const DecodedPicture& decoded, bool keepsAlpha) {
    Differences d;
    double total = 0;
    long compared = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.Row(picture.height - 1 - y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint8_t rgba[4];
            if (picture.layout == PixelLayout::Bgr24) {
                const std::uint8_t* p = row + x * 3;
                rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = 255;
            } else {
                std::memcpy(rgba, row + x * 4, 4);
                if (picture.opaque) rgba[3] = 255;
            }
            const std::uint8_t* out =
                decoded.pixels.data() +
                (static_cast<std::size_t>(y) * picture.width + x) * decoded.channels;
            const bool alpha = keepsAlpha && !picture.opaque;
            if (alpha && out[3] != rgba[3]) ++d.wrong;
            // Colour under a fully transparent pixel is nobody's to see.
            if (alpha && rgba[3] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double expected = alpha ? rgba[c] : OverWhite(rgba[c], rgba[3]);
                const double error = std::abs(out[c] - expected);
                if (error > 0.5 + 1e-9) ++d.wrong;
                total += error;
                d.maxError = std::max(d.maxError, static_cast<int>(std::lround(error)));
                ++compared;
            }
        }
    }
    d.meanError = compared ? total / compared : 0;
    return d;
}

TEST(RoundTrips, EveryKindReadsBackThroughItsOwnLibrary) {
    // 2000 x 100 spans several bands of rows; 1 x 1 and 17 x 5 are edge cases.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {17, 5}, {2000, 100}};
    for (const Kind& kind : kKinds) {
        for (const Source& source : kSources) {
            for (const auto& [width, height] : sizes) {
                SCOPED_TRACE(std::string(kind.name) + " from " + source.name + ", " +
                             std::to_string(width) + " x " + std::to_string(height));
                // Lossy kinds are held to smooth pictures, which they keep closely.
                const Picture picture =
                    kind.exact ? PatternPicture(width, height, source.layout, source.alpha)
                               : SmoothPicture(width, height, source.layout, source.alpha);
                const std::vector<std::uint8_t> file = Encode(picture, kind.format, kind.options);
                ASSERT_FALSE(file.empty());
                const std::optional<DecodedPicture> decoded = kind.decode(file);
                ASSERT_TRUE(decoded);
                ASSERT_EQ(decoded->width, width);
                ASSERT_EQ(decoded->height, height);
                const bool alpha = kind.keepsAlpha && source.alpha == Alpha::Varying;
                ASSERT_EQ(decoded->channels, alpha ? 4 : 3);
                const Differences d = Compare(picture, *decoded, kind.keepsAlpha);
                if (kind.exact) {
                    EXPECT_EQ(d.wrong, 0);
                } else {
                    EXPECT_LE(d.meanError, 2.0);
                    EXPECT_LE(d.maxError, 40);
                }
            }
        }
    }
}

TEST(RoundTrips, TheProfileAndTheDescriptionAreCarriedWhereTheKindHoldsThem) {
    struct Metadata {
        const char* name;
        std::vector<std::uint8_t> icc;
        std::string description;
    };
    const Metadata cases[] = {
        {"profile", IccProfile(), "Quellix level 50 seed 7"},
        // Beyond one JPEG segment (65519 bytes): split and joined again.
        {"large profile", IccProfile(150000), "Quellix level 100 seed 4294967295"},
        // Beyond ASCII: iTXt in PNG; UTF-8 bytes as they are elsewhere.
        {"text beyond ASCII", IccProfile(600), "Caf\xC3\xA9 <&> \xE2\x9C\x93"},
    };
    const Picture picture = SmoothPicture(64, 48, PixelLayout::Bgr24);
    for (const Kind& kind : kKinds) {
        if (!kind.keepsMetadata) continue;
        for (const Metadata& metadata : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + metadata.name);
            EncodeOptions options = kind.options;
            options.iccProfile = metadata.icc;
            options.description = metadata.description;
            const std::vector<std::uint8_t> file = Encode(picture, kind.format, options);
            const std::optional<DecodedPicture> decoded = kind.decode(file);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->icc, metadata.icc);
            EXPECT_EQ(decoded->description, metadata.description);
            EXPECT_EQ(Identify(file), std::string(kind.identified) + " 64 48");
        }
        // Nothing asked, nothing written.
        const std::optional<DecodedPicture> plain =
            kind.decode(Encode(picture, kind.format, kind.options));
        ASSERT_TRUE(plain);
        EXPECT_TRUE(plain->icc.empty());
        EXPECT_TRUE(plain->description.empty());
    }
}

// gAMA, cHRM and sRGB as given, read back by the program's reader; sRGB
// not beside a profile, which takes its place.
TEST(RoundTrips, PngCarriesTheColourChunksAsGiven) {
    const std::array<std::uint32_t, 8> adobe = {31270, 32900, 64000, 33000,
                                                21000, 71000, 15000, 6000};
    const std::array<std::uint32_t, 8> srgb = {31270, 32900, 64000, 33000,
                                               30000, 60000, 15000, 6000};
    struct Case {
        const char* name;
        ColourChunks chunks;
        std::vector<std::uint8_t> profile;
        ColourChunks read;
    };
    const Case cases[] = {
        {"gAMA", {45455, std::nullopt, std::nullopt}, {}, {45455, std::nullopt, std::nullopt}},
        {"gAMA and cHRM", {100000, adobe, std::nullopt}, {}, {100000, adobe, std::nullopt}},
        {"sRGB", {45455, srgb, 0}, {}, {45455, srgb, 0}},
        {"sRGB beside a profile", {45455, srgb, 0}, RgbProfile(), {45455, srgb, std::nullopt}},
    };
    const Picture picture = SmoothPicture(16, 12, PixelLayout::Bgr24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeOptions options;
        options.colourChunks = c.chunks;
        options.iccProfile = c.profile;
        const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Png, options);
        const PictureRead read = DecodePictureBytes(file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.colourChunks, c.read);
        EXPECT_EQ(read.picture.iccProfile, c.profile);
        EXPECT_EQ(Identify(file), "PNG 16 12");
    }
}

TEST(RoundTrips, ImageMagickOpensEveryKindWithoutAWarning) {
    for (const Kind& kind : kKinds) {
        for (const Source& source : kSources) {
            SCOPED_TRACE(std::string(kind.name) + " from " + source.name);
            const Picture picture = PatternPicture(301, 203, source.layout, source.alpha);
            EXPECT_EQ(Identify(Encode(picture, kind.format, kind.options)),
                      std::string(kind.identified) + " 301 203");
        }
    }
}

TEST(PngEncoding, TheSameBytesAtOneTwoAndEveryThread) {
    // Many bands of rows, and a last band that is not full.
    const Picture pictures[] = {
        PatternPicture(1000, 701, PixelLayout::Bgr24),
        PatternPicture(777, 555, PixelLayout::Rgba32, Alpha::Varying),
    };
    for (const Picture& picture : pictures) {
        EncodeOptions options;
        options.threads = 1;
        const std::vector<std::uint8_t> one = Encode(picture, PictureFormat::Png, options);
        ASSERT_TRUE(DecodePng(one));
        for (unsigned threads : {2u, 0u}) {
            options.threads = threads;
            EXPECT_EQ(Encode(picture, PictureFormat::Png, options), one) << threads << " threads";
        }
    }
}

TEST(PngEncoding, NoLargerThanTheSingleThreadedEncoderOnADisplacedPhotograph) {
    const Picture photo = LoadDib(QUELLIX_LANDSCAPE_DIB);
    const Picture pictures[] = {Scattered(photo), Scattered(Stretched(photo, 1600, 1200))};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
        std::size_t before = 0;
        ASSERT_TRUE(ReferenceWritePng(picture, [&](std::span<const std::uint8_t> bytes) {
            before += bytes.size();
            return true;
        }));
        const std::vector<std::uint8_t> now = Encode(picture, PictureFormat::Png);
        const std::optional<DecodedPicture> decoded = DecodePng(now);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(Compare(picture, *decoded, true).wrong, 0);
        EXPECT_LE(static_cast<double>(now.size()), before * 1.02)
            << now.size() << " bytes against " << before;
    }
}

}  // namespace
}  // namespace quellix::test
