// Every kind of file read back by its own library (libpng, libjpeg, libwebp,
// libtiff, and the program's reader for BMP) and by ImageMagick's identify:
// the same pixels where the kind is lossless, close ones where it is lossy,
// alpha kept where the kind holds it and laid over white elsewhere, the
// colour profile and the description carried. Every kind gives the same
// bytes at any number of threads; PNG stays as small as the earlier
// single-threaded encoder made it; TIFF gives the bytes libtiff makes when it compresses its
// strips itself.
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

// Fits the program's own BMP reader to the signature that Kind::decode expects, so that BMP runs
// through the same loops as the library decoders. The result is packed RGB with the top row first,
// the order Compare walks it in. The profile and description stay at their defaults; the BMP row
// of kKinds has keepsMetadata false, so the metadata test does not ask for them.
std::optional<DecodedPicture> DecodeBmp(std::span<const std::uint8_t> bytes) {
    DecodedPicture picture;
    std::int32_t width = 0, height = 0;
    PixelBuffer rows;
    if (!DecodeBmpBytes(bytes, width, height, rows)) return std::nullopt;
    picture.width = width;
    picture.height = height;
    picture.channels = 3;
    const std::size_t stride = RowStride(PixelLayout::Bgr24, width);
    // The reader's buffer holds the bottom row first, so walking y downwards appends the top row
    // first: for a height of 5, row 4 is written first and row 0 last. Offsets step by RowStride
    // rather than width * 3, while the output has no gaps between rows.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* bgr = rows.get() + stride * y + x * 3;
            picture.pixels.insert(picture.pixels.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    return picture;
}

// One way of writing a file, with what may be expected of it when read back. The flags choose the
// test picture, the tolerance and the channel count, so a wrong flag weakens or breaks the checks
// rather than the encoder.
struct Kind {
    PictureFormat format;
    const char* name;
    std::optional<DecodedPicture> (*decode)(std::span<const std::uint8_t>);
    // True demands every channel right to within rounding and feeds the round trip a pattern;
    // false feeds it a smooth picture and allows a small mean and maximum error.
    bool exact;
    // When false, a transparent source must come back with three channels, already blended over
    // white.
    bool keepsAlpha;
    bool keepsMetadata;
    const char* identified;  // ImageMagick's name for it
    // The starting point for an encode. Tests that need a thread count or metadata copy it and
    // change the copy, so the lossless flag of the second WebP row survives.
    EncodeOptions options;
};

// Lets a table row set this one option inline. The two WebP rows share a format and a decoder, and
// this flag is what makes them different encodes.
EncodeOptions Lossless() {
    EncodeOptions options;
    options.lossless = true;
    return options;
}

// A row added here joins each test that loops over the table. WebP stands twice because its lossy
// and lossless modes need different tolerances.
const Kind kKinds[] = {
    {PictureFormat::Png, "PNG", DecodePng, true, true, true, "PNG", {}},
    {PictureFormat::Bmp, "BMP", DecodeBmp, true, false, false, "BMP3", {}},
    {PictureFormat::Jpeg, "JPEG", DecodeJpeg, false, false, true, "JPEG", {}},
    {PictureFormat::Webp, "lossy WebP", DecodeWebp, false, true, true, "WEBP", {}},
    {PictureFormat::Webp, "lossless WebP", DecodeWebp, true, true, true, "WEBP", Lossless()},
    {PictureFormat::Tiff, "TIFF", DecodeTiff, true, true, true, "TIFF", {}},
};

// A picture layout paired with the alpha it carries. The two are separate because a four-channel
// source can still be fully opaque.
struct Source {
    const char* name;
    PixelLayout layout;
    Alpha alpha;
};

// The middle row matters on its own: RGBA without transparency must still give a three-channel
// file, even in the kinds that keep alpha.
const Source kSources[] = {
    {"BGR", PixelLayout::Bgr24, Alpha::Opaque},
    {"opaque RGBA", PixelLayout::Rgba32, Alpha::Opaque},
    {"transparent RGBA", PixelLayout::Rgba32, Alpha::Varying},
};

// The pixel as a file without alpha should hold it: over white, unrounded.
double OverWhite(std::uint8_t c, std::uint8_t a) { return c * (a / 255.0) + 255 * (1 - a / 255.0); }

// The result of one comparison. Exact kinds are judged by wrong, lossy ones by the two error
// figures. A mismatch in alpha adds to wrong but not to the errors, which cover colour alone.
struct Differences {
    int wrong = 0;         // channels off by more than the rounding
    double meanError = 0;  // over every colour channel compared
    // Rounded to the nearest whole number, so an error of 40.4 is recorded as 40 and one of 40.5
    // as 41.
    int maxError = 0;
};

// Compares the decoded pixels with the picture's, top row first.
Differences Compare(const Picture& picture, const DecodedPicture& decoded, bool keepsAlpha) {
    // The decoded pixels are indexed with the picture's width and height and without bounds
    // checks, so both must have the same size. Where alpha is compared, the decoded picture must
    // also have four channels, as out[3] is read.
    Differences d;
    double total = 0;
    long compared = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // Picture stores its bottom row first and the decoded pixels start at the top, so one
        // index is flipped: in a picture 5 high, y = 0 reads stored row 4.
        const std::uint8_t* row = picture.Row(picture.height - 1 - y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint8_t rgba[4];
            // Both layouts are brought to R, G, B, A here, so that the checks below need one form.
            // BGR has its ends swapped and gets full alpha.
            if (picture.layout == PixelLayout::Bgr24) {
                const std::uint8_t* p = row + x * 3;
                rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = 255;
            } else {
                std::memcpy(rgba, row + x * 4, 4);
                // The fourth byte of an opaque picture is not to be relied on. Forcing 255 makes
                // OverWhite return the colour unchanged.
                if (picture.opaque) rgba[3] = 255;
            }
            const std::uint8_t* out =
                decoded.pixels.data() +
                (static_cast<std::size_t>(y) * picture.width + x) * decoded.channels;
            // An opaque picture is compared by colour alone even in kinds that keep alpha, because
            // its file has three channels and out[3] would belong to the next pixel.
            const bool alpha = keepsAlpha && !picture.opaque;
            // Checked before the skip below, so a fully transparent pixel must still come back
            // fully transparent although its colour is ignored.
            if (alpha && out[3] != rgba[3]) ++d.wrong;
            // Colour under a fully transparent pixel is nobody's to see.
            if (alpha && rgba[3] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // Colour 100 at alpha 128 gives 100 * 128 / 255 + 127, about 177.2, when blended
                // over white. A file holding 177 is off by 0.2 and passes; one holding 178 is off
                // by 0.8 and counts as wrong. Where alpha is kept, the stored colour itself is
                // expected, not blended.
                const double expected = alpha ? rgba[c] : OverWhite(rgba[c], rgba[3]);
                const double error = std::abs(out[c] - expected);
                // Half a unit is what rounding to a whole value can cost, and the tiny surplus
                // absorbs floating-point error. With an unblended colour the error is a whole
                // number, so a difference of 1 already counts.
                if (error > 0.5 + 1e-9) ++d.wrong;
                total += error;
                d.maxError = std::max(d.maxError, static_cast<int>(std::lround(error)));
                ++compared;
            }
        }
    }
    // Nothing is compared when every pixel is fully transparent, which a 1 x 1 picture can be; the
    // mean is then 0 instead of a division by zero.
    d.meanError = compared ? total / compared : 0;
    return d;
}

// Runs each kind with each source and size. An ASSERT that fails leaves the whole test, so the
// combinations after it are not run, while a failed EXPECT lets the rest go on; the trace names
// the combination.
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
                // The asserts go from the file to its decoding, its size and its channels, and
                // must all come before Compare, which indexes the pixels on the strength of them.
                ASSERT_FALSE(file.empty());
                const std::optional<DecodedPicture> decoded = kind.decode(file);
                ASSERT_TRUE(decoded);
                ASSERT_EQ(decoded->width, width);
                ASSERT_EQ(decoded->height, height);
                // Four channels need both a kind that holds alpha and a source that varies it; any
                // other pairing must give three.
                const bool alpha = kind.keepsAlpha && source.alpha == Alpha::Varying;
                ASSERT_EQ(decoded->channels, alpha ? 4 : 3);
                const Differences d = Compare(picture, *decoded, kind.keepsAlpha);
                // Lossy output is judged on two figures because either alone would miss something:
                // the mean hides a few bad pixels in a large picture, and the maximum does not
                // show a slight shift of the whole.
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

// Each kind that holds metadata must return it unchanged, byte for byte, and must return none when
// none was given.
TEST(RoundTrips, TheProfileAndTheDescriptionAreCarriedWhereTheKindHoldsThem) {
    struct Metadata {
        const char* name;
        std::vector<std::uint8_t> icc;
        std::string description;
    };
    // The large profile needs three JPEG segments, as two hold 2 * 65519 = 131038 bytes, so the
    // order of joining is tested beyond a first and a last piece. The last text also has <, & and
    // >, which must come back as they went in.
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
            // Copied from the kind so that the lossless WebP row stays lossless with metadata
            // added.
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
        // Guards against an empty profile or description being written as a block of its own or
        // filled with a default.
        ASSERT_TRUE(plain);
        EXPECT_TRUE(plain->icc.empty());
        EXPECT_TRUE(plain->description.empty());
    }
}

// gAMA, cHRM and sRGB as given, read back by the program's reader; sRGB
// not beside a profile, which takes its place.
TEST(RoundTrips, PngCarriesTheColourChunksAsGiven) {
    // In the order cHRM keeps them: white point, red, green, blue, each as x then y, in units of
    // 1/100000, so 31270 means 0.3127.
    const std::array<std::uint32_t, 8> adobe = {31270, 32900, 64000, 33000,
                                                21000, 71000, 15000, 6000};
    const std::array<std::uint32_t, 8> srgb = {31270, 32900, 64000, 33000,
                                               30000, 60000, 15000, 6000};
    // What goes into the encoder beside what must come out of the reader. The two sets of chunks
    // differ in the last case alone, where the profile displaces sRGB but gAMA and cHRM stay.
    struct Case {
        const char* name;
        ColourChunks chunks;
        std::vector<std::uint8_t> profile;
        ColourChunks read;
    };
    // The 0 given for sRGB is a value that is present, not a missing one; std::nullopt stands for
    // a chunk that is absent.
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
        // Read with the program's reader rather than DecodePng, so that the chunks are checked in
        // the form the program itself gets them.
        const PictureRead read = DecodePictureBytes(file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.colourChunks, c.read);
        EXPECT_EQ(read.picture.iccProfile, c.profile);
        EXPECT_EQ(Identify(file), "PNG 16 12");
    }
}

// Lossy kinds get the pattern here too, since the format name and size are compared and the pixels
// are not. Both sides are odd, so they do not fill whole blocks of 8 or 16.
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

// The output of one thread is the yardstick for two threads and for 0, which asks for every
// thread. Bytes are compared, not pixels, so a split of the work that shows in the file fails even
// if it decodes alike.
TEST(RoundTrips, EveryKindGivesTheSameBytesAtOneTwoAndEveryThread) {
    // Many bands of rows, and a last band that is not full.
    const Picture pictures[] = {
        PatternPicture(1000, 701, PixelLayout::Bgr24),
        PatternPicture(777, 555, PixelLayout::Rgba32, Alpha::Varying),
    };
    for (const Kind& kind : kKinds) {
        for (const Picture& picture : pictures) {
            SCOPED_TRACE(std::string(kind.name) + (picture.opaque ? ", opaque" : ", transparent"));
            EncodeOptions options = kind.options;
            options.threads = 1;
            const std::vector<std::uint8_t> one = Encode(picture, kind.format, options);
            // Without this, equally broken output at all thread counts would pass.
            ASSERT_TRUE(kind.decode(one));
            for (unsigned threads : {2u, 0u}) {
                options.threads = threads;
                EXPECT_EQ(Encode(picture, kind.format, options), one) << threads << " threads";
            }
        }
    }
}

// Bytes without runs or repeats: deflate stores them rather than compressing.
std::uint32_t NoisePixel(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
    // Multiplying x by a large odd constant sets neighbouring columns far apart, but XOR with y
    // changes just the low bits from row to row. The shifts and multiplications that follow carry
    // those bits through the whole word. The arithmetic is unsigned, so overflow wraps as defined,
    // and a pixel depends on its position alone, giving the same picture on each run.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y);
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    return h ^ (h >> 16);
}

// The reference file is made once per case and the encoder must match it byte for byte at each
// thread count, so strip heights, tags and their order are all held to what libtiff writes.
TEST(TiffEncoding, TheBytesLibtiffMakesItselfAtEveryThreadCount) {
    EncodeOptions tagged;
    tagged.iccProfile = IccProfile(150000);
    tagged.description = "Quellix level 50 seed 7";
    struct Case {
        const char* name;
        Picture picture;
        EncodeOptions options;
    };
    const Case cases[] = {
        {"one pixel", PatternPicture(1, 1, PixelLayout::Bgr24), {}},
        {"one strip, transparent, odd width",
         PatternPicture(5, 3, PixelLayout::Rgba32, Alpha::Varying),
         {}},
        {"many strips, the last short", PatternPicture(1000, 701, PixelLayout::Bgr24), {}},
        {"many strips, transparent",
         PatternPicture(777, 555, PixelLayout::Rgba32, Alpha::Varying),
         {}},
        // Noise from here on: ImageMagick refuses a large file that
        // compresses as well as the pattern does. The source's wider rows
        // set the strip's height.
        {"opaque RGBA rows",
         MakePicture(4099, 40, PixelLayout::Rgba32, Alpha::Opaque, NoisePixel),
         {}},
        {"one pixel a row",
         MakePicture(1, 70000, PixelLayout::Bgr24, Alpha::Opaque, NoisePixel),
         {}},
        {"rows wider than a band",
         MakePicture(90001, 3, PixelLayout::Bgr24, Alpha::Opaque, NoisePixel),
         {}},
        {"transparent noise",
         MakePicture(600, 400, PixelLayout::Rgba32, Alpha::Varying, NoisePixel),
         {}},
        {"profile and description", SmoothPicture(64, 48, PixelLayout::Bgr24), tagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> expected = ReferenceTiff(c.picture, c.options);
        ASSERT_FALSE(expected.empty());
        for (unsigned threads : {1u, 3u, 0u}) {
            EncodeOptions options = c.options;
            options.threads = threads;
            EXPECT_EQ(Encode(c.picture, PictureFormat::Tiff, options), expected)
                << threads << " threads";
        }
        // Decoding the reference is enough, since the encoder's files are required to equal it.
        // Passing true for alpha suits the opaque cases as well, because Compare looks at the
        // picture's own flag.
        const std::optional<DecodedPicture> decoded = DecodeTiff(expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(Compare(c.picture, *decoded, true).wrong, 0);
        // ImageMagick's policy here refuses sides past 16384 pixels.
        if (std::max(c.picture.width, c.picture.height) > 16384) continue;
        EXPECT_EQ(Identify(expected), "TIFF " + std::to_string(c.picture.width) + " " +
                                          std::to_string(c.picture.height));
    }
}

// The encoder may place restart markers where its bands end, so the test works out the band height
// itself and asks the reference for restarts at the same rows. A change to the encoder's band size
// must be made here too.
TEST(JpegEncoding, LibjpegsFileWithARestartAtEveryBandAndTheSamePixelsAsWithout) {
    EncodeOptions tagged;
    tagged.iccProfile = IccProfile(70000);
    tagged.description = "Quellix level 50 seed 7";
    struct Case {
        const char* name;
        Picture picture;
        int quality;
        EncodeOptions options;
    };
    const Case cases[] = {
        {"one pixel", PatternPicture(1, 1, PixelLayout::Bgr24), 92, {}},
        {"one band", SmoothPicture(17, 5, PixelLayout::Rgba32, Alpha::Varying), 92, {}},
        // The last band short, and not whole rows of MCUs.
        {"many bands", SmoothPicture(1000, 701, PixelLayout::Bgr24), 92, {}},
        {"many bands, colour halved",
         SmoothPicture(777, 555, PixelLayout::Rgba32, Alpha::Varying),
         50,
         {}},
        {"just below full colour", SmoothPicture(999, 300, PixelLayout::Bgr24), 89, {}},
        // A band's rows fall short of one row of MCUs.
        {"rows wider than a band", SmoothPicture(9001, 37, PixelLayout::Rgba32), 92, {}},
        {"markers on many bands", SmoothPicture(640, 480, PixelLayout::Bgr24), 92, tagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& picture = c.picture;
        // Bands of about 256 KiB of the larger of the picture's rows and
        // the file's, in whole rows of MCUs.
        const std::size_t rowBytes =
            std::max(picture.Stride(), static_cast<std::size_t>(picture.width) * 3);
        // An MCU is 8 rows high with colour at full resolution, and 16 when colour is halved,
        // which happens below quality 90. The cases at 89 and 92 stand on either side of that
        // limit.
        const int mcu = c.quality >= 90 ? 8 : 16;
        // For the picture 1000 wide in BGR a row takes 3000 bytes: 262144 / 3000 gives 87 rows,
        // cut to 80 as whole MCU rows of 8, so a restart comes every 10 of them. For 9001 wide in
        // RGBA, 36004 bytes a row give 7 rows, which would be cut to 0; the lower bound of one MCU
        // row makes it 8.
        const int rows = static_cast<int>(std::max<std::size_t>(1, 262144 / rowBytes));
        const int bandRows = std::max(mcu, rows - rows % mcu);
        // Counted in rows of MCUs. A picture that fits into one band has nothing to separate, and
        // 0 asks for no restarts.
        const int restartRows = bandRows < picture.height ? bandRows / mcu : 0;
        const std::vector<std::uint8_t> expected =
            ReferenceJpeg(picture, c.quality, restartRows, c.options);
        ASSERT_FALSE(expected.empty());
        for (unsigned threads : {1u, 3u, 0u}) {
            EncodeOptions options = c.options;
            options.quality = c.quality;
            options.threads = threads;
            EXPECT_EQ(Encode(picture, PictureFormat::Jpeg, options), expected)
                << threads << " threads";
        }
        const std::optional<DecodedPicture> decoded = DecodeJpeg(expected);
        const std::optional<DecodedPicture> without =
            DecodeJpeg(ReferenceJpeg(picture, c.quality, 0, c.options));
        // Restarts change how the coefficients are coded, not the coefficients, so both files must
        // decode to identical pixels although JPEG is lossy.
        ASSERT_TRUE(decoded && without);
        EXPECT_TRUE(decoded->pixels == without->pixels);
        EXPECT_EQ(decoded->icc, c.options.iccProfile);
        EXPECT_EQ(decoded->description, c.options.description);
    }
}

TEST(WebpEncoding, TheBytesLibwebpMakesOfTheWholePictureAtEveryThreadCount) {
    // May be transparent but is not: libwebp leaves the alpha out.
    Picture opaqueRgba = PatternPicture(300, 200, PixelLayout::Rgba32);
    // Changes the flag and leaves the pixels as they are, so the encoder has to look at the alpha
    // values to find that none are needed.
    opaqueRgba.opaque = false;
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {
        {"one pixel", PatternPicture(1, 1, PixelLayout::Bgr24)},
        {"odd sides", PatternPicture(3, 5, PixelLayout::Rgba32, Alpha::Varying)},
        // Many bands, the last short and of an odd number of rows.
        {"many bands", PatternPicture(1000, 701, PixelLayout::Bgr24)},
        {"many bands, transparent", PatternPicture(777, 555, PixelLayout::Rgba32, Alpha::Varying)},
        {"transparent photograph",
         MakePicture(999, 333, PixelLayout::Rgba32, Alpha::Varying,
                     [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
                         // Clear on the left, opaque on the right, smooth colour.
                         const auto alpha =
                             static_cast<std::uint32_t>(std::clamp(x * 2 - 300, 0, 255));
                         // The low byte of a packed pixel is its alpha, so it is cleared and
                         // replaced. The ramp is 0 up to x = 150, 100 at x = 200 and 255 from x =
                         // 278 on, which puts clear, partly clear and opaque areas into the same
                         // rows.
                         return (SmoothPixel(x, y, w, h) & 0xFFFFFF00u) | alpha;
                     })},
        {"opaque rows that may be transparent", std::move(opaqueRgba)},
    };
    struct Mode {
        const char* name;
        bool lossless;
        int quality;
    };
    // The same flag and quality go to the reference and to the encoder, as their bytes can match
    // only under equal settings. Each picture is run in all three modes.
    const Mode modes[] = {{"lossy", false, 92}, {"lossy at 40", false, 40}, {"lossless", true, 0}};
    for (const Case& c : cases) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
            const std::vector<std::uint8_t> expected =
                ReferenceWebp(c.picture, mode.lossless, mode.quality);
            ASSERT_FALSE(expected.empty());
            for (unsigned threads : {1u, 3u, 0u}) {
                EncodeOptions options;
                options.lossless = mode.lossless;
                options.quality = mode.quality;
                options.threads = threads;
                EXPECT_EQ(Encode(c.picture, PictureFormat::Webp, options), expected)
                    << threads << " threads";
            }
        }
    }
}

TEST(PngEncoding, NoLargerThanTheSingleThreadedEncoderOnADisplacedPhotograph) {
    const Picture photo = LoadDib(QUELLIX_LANDSCAPE_DIB);
    // The photograph is tried at its own size and at 1600 x 1200, so the limit on size is not met
    // at one scale alone.
    const Picture pictures[] = {Scattered(photo), Scattered(Stretched(photo, 1600, 1200))};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
        std::size_t before = 0;
        // The reference hands over its output in pieces, and their lengths are added up without
        // being kept, as its size is all that is compared.
        ASSERT_TRUE(ReferenceWritePng(picture, [&](std::span<const std::uint8_t> bytes) {
            before += bytes.size();
            return true;
        }));
        const std::vector<std::uint8_t> now = Encode(picture, PictureFormat::Png);
        const std::optional<DecodedPicture> decoded = DecodePng(now);
        ASSERT_TRUE(decoded);
        // The pixels are checked as well as the size, so that a file cannot pass by being small
        // and wrong.
        EXPECT_EQ(Compare(picture, *decoded, true).wrong, 0);
        // Allows 2 percent over the reference: where that takes 1000000 bytes, up to 1020000 pass.
        EXPECT_LE(static_cast<double>(now.size()), before * 1.02)
            << now.size() << " bytes against " << before;
    }
}

}  // namespace
}  // namespace quellix::test
