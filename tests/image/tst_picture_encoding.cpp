// Pictures written as files: BMPs that the program's own reader loads back
// to the same rows and that match the earlier encoder's bytes, PNGs that an
// independent decoder (stb_image) reads to the same pixels, the same bytes
// every time, encoders that stop when their file refuses bytes or their rows
// cannot be made, and the kinds named by extension and keyword.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureEncoding.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/ReferenceEncoders.h"

namespace quellix::test {
namespace {

// A picture whose rows and padding follow PatternRows, padding zeroed as
// the renderer leaves it.
Picture MakePicture(std::int32_t width, std::int32_t height) {
    // The picture is built from PatternRows' block byte for byte, so that block has to span
    // Stride() times height bytes. A shorter one would make the zeroing loop below write past the
    // allocation.
    Picture picture;
    picture.width = width;
    picture.height = height;
    const std::vector<std::uint8_t> rows = PatternRows(width, height, 9);
    picture.rows = std::make_unique<std::uint8_t[]>(rows.size());
    std::memcpy(picture.rows.get(), rows.data(), rows.size());
    // Pixels take width * 3 bytes and the rest of the stride is padding: at width 5 the pixels end
    // at byte 15 of a 16-byte row and one byte is zeroed, while at width 4 the range is empty. The
    // tests compare whole rows with memcmp, so stray padding would count as a difference.
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.rows.get() + picture.Stride() * static_cast<std::size_t>(y);
        std::fill(row + width * 3, row + picture.Stride(), std::uint8_t{0});
    }
    return picture;
}

// The per-kind loops of these tests walk this list. A format missing here would go without the
// checks for repeatable bytes, refused writes and failing rows.
constexpr PictureFormat kFormats[] = {PictureFormat::Png,  PictureFormat::Bmp,  PictureFormat::Jpeg,
                                      PictureFormat::Webp, PictureFormat::Tiff, PictureFormat::Gif};

// The extension comes with its dot, which the name test at the end relies on when it appends this
// to "out". Elsewhere it labels the traces.
std::string Name(PictureFormat format) { return std::string(ExtensionOf(format)); }

// Gathers a writer's output by appending each part it hands to the sink. The sink accepts every
// part, so a false result comes from the writer itself; it is reported as a failure, and the bytes
// gathered so far are still returned.
std::vector<std::uint8_t> Reference(const Picture& picture,
                                    bool (*write)(const Picture&, const ByteSink&)) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(write(picture, [&](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    }));
    return bytes;
}

// Assembles four bytes, lowest first: 54, 0, 0, 0 gives 54. The top byte is made unsigned before
// its shift, because a plain byte is promoted to int and one of 0x80 or more would reach the sign
// bit. The caller must have checked that at + 3 is inside the vector.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Lowest byte first as well: the letters B (0x42) and M (0x4D) at the start of a BMP give 0x4D42.
std::uint16_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Chosen for how a row ends. Widths 1 to 5 have 3, 6, 9, 12 and 15 pixel bytes, so 1, 2, 3, 0 and
// 1 bytes of padding; 17 needs one byte more and 700 needs none.
const std::int32_t kWidths[] = {1, 2, 3, 4, 5, 17, 700};

TEST(BmpEncoding, A24BitFileWithA40ByteHeaderThatTheReaderLoadsBackToTheSameRows) {
    for (std::int32_t width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Picture picture = MakePicture(width, 3);
        const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Bmp);
        // An assertion, since the header reads below index the bytes without checking. The 54 is
        // the 14-byte file header plus the 40-byte picture header.
        ASSERT_EQ(file.size(), 54 + picture.Bytes());
        EXPECT_EQ(Read16(file, 0), 0x4D42);
        EXPECT_EQ(Read32(file, 2), file.size());
        EXPECT_EQ(Read32(file, 10), 54u);
        EXPECT_EQ(Read32(file, 14), 40u);
        // Width and height are signed fields in a BMP, hence the casts: a top-down file stores its
        // height as a negative number.
        EXPECT_EQ(static_cast<std::int32_t>(Read32(file, 18)), width);
        EXPECT_EQ(static_cast<std::int32_t>(Read32(file, 22)), 3);  // positive: bottom-up
        EXPECT_EQ(Read16(file, 26), 1);
        EXPECT_EQ(Read16(file, 28), 24);
        EXPECT_EQ(Read32(file, 30), 0u);
        EXPECT_EQ(Read32(file, 34), picture.Bytes());

        std::int32_t loadedWidth = 0;
        std::int32_t loadedHeight = 0;
        PixelBuffer pixels;
        ASSERT_TRUE(DecodeBmpBytes(file, loadedWidth, loadedHeight, pixels));
        EXPECT_EQ(loadedWidth, width);
        EXPECT_EQ(loadedHeight, 3);
        // Compares padding along with pixels. That works because MakePicture zeroed the padding
        // and the loaded rows have the same stride.
        EXPECT_EQ(0, std::memcmp(pixels.get(), picture.rows.get(), picture.Bytes()));
        EXPECT_EQ(file, Reference(picture, ReferenceWriteBmp))
            << "differs from the earlier encoder";

        // Whatever the picture holds past its pixels, the file's padding is zero.
        Picture dirty = MakePicture(width, 3);
        for (std::int32_t y = 0; y < 3; ++y) {
            std::fill(dirty.Row(y) + width * 3, dirty.Row(y) + dirty.Stride(), std::uint8_t{0xA5});
        }
        EXPECT_EQ(Encode(dirty, PictureFormat::Bmp), file);
    }
}

TEST(BmpEncoding, RowsWithAlphaAreLaidOverWhiteAndOpaqueOnesKeptExactly) {
    for (std::int32_t width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Picture bgr = PatternPicture(width, 7, PixelLayout::Bgr24);
        const Picture opaque = PatternPicture(width, 7, PixelLayout::Rgba32);
        // The same pattern in two layouts, so a layout with an alpha channel that is opaque
        // throughout must come out byte for byte like the one without.
        EXPECT_EQ(Encode(opaque, PictureFormat::Bmp), Encode(bgr, PictureFormat::Bmp));

        const Picture clear = PatternPicture(width, 7, PixelLayout::Rgba32, Alpha::Varying);
        const std::vector<std::uint8_t> file = Encode(clear, PictureFormat::Bmp);
        std::int32_t w = 0, h = 0;
        PixelBuffer pixels;
        ASSERT_TRUE(DecodeBmpBytes(file, w, h, pixels));
        // Wrong channels are counted and checked once at the end, so a broken blend gives one
        // failure rather than thousands.
        int wrong = 0;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint8_t* rgba = clear.Row(y) + static_cast<std::size_t>(x) * 4;
                // Decoded rows are stepped by the padded stride of BGR, not by w * 3. Both
                // pictures hold their rows in the same order, so y needs no flipping here.
                const std::uint8_t* bgrOut =
                    pixels.get() + RowStride(PixelLayout::Bgr24, w) * y + x * 3;
                for (int c = 0; c < 3; ++c) {
                    // The white background adds what the alpha leaves open. A colour of 100 at
                    // alpha 51 has a = 0.2 and becomes 100 * 0.2 + 255 * 0.8 = 224.
                    const double a = rgba[3] / 255.0;
                    const double expected = rgba[c] * a + 255 * (1 - a);
                    // The index 2 - c pairs red, green and blue with BGR bytes. Half a level is
                    // the furthest a correctly rounded result can be from the exact value, and the
                    // 1e-9 allows for floating-point error at exact halves.
                    if (std::abs(bgrOut[2 - c] - expected) > 0.5 + 1e-9) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PngEncoding, AnRgbFileWithTheSamePixelsTopRowFirst) {
    for (std::int32_t width : kWidths) {
        for (std::int32_t height : {1, 2, 31}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const Picture picture = MakePicture(width, height);
            const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Png);
            ASSERT_FALSE(file.empty());
            int w = 0, h = 0, channels = 0;
            // The final 0 asks for as many channels as the file has. The comparison below steps
            // three bytes a pixel, which matches the three channels expected.
            stbi_uc* decoded = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w,
                                                     &h, &channels, 0);
            ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
            EXPECT_EQ(channels, 3);  // opaque: no alpha channel
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            int mismatches = 0;
            for (std::int32_t y = 0; y < height; ++y) {
                // Rows of the picture run from the bottom up and decoded rows from the top down,
                // so with a height of 31 decoded row 0 is checked against picture row 30.
                const std::uint8_t* row = picture.Row(height - 1 - y);
                for (std::int32_t x = 0; x < width; ++x) {
                    // The decoder packs its rows without padding, so one running pixel index is
                    // enough here, unlike for the picture's own rows.
                    const stbi_uc* rgb = decoded + (static_cast<std::size_t>(y) * width + x) * 3;
                    const std::uint8_t* bgr = row + static_cast<std::size_t>(x) * 3;
                    if (rgb[0] != bgr[2] || rgb[1] != bgr[1] || rgb[2] != bgr[0]) ++mismatches;
                }
            }
            stbi_image_free(decoded);
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(PictureEncoding, TheSamePictureGivesTheSameBytes) {
    const Picture picture = MakePicture(123, 45);
    for (PictureFormat format : kFormats) {
        SCOPED_TRACE(Name(format));
        const std::vector<std::uint8_t> first = Encode(picture, format);
        // Two failed encodings would both be empty and compare equal, so an empty result has to
        // stop the test first.
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, Encode(picture, format));
    }
}

TEST(PictureEncoding, StopsAtTheFirstRefusalOfItsFileAndRefusesEmptyPictures) {
    // Tall enough for several bands of rows in every kind.
    const Picture picture = PatternPicture(1500, 300, PixelLayout::Bgr24);
    for (PictureFormat format : kFormats) {
        SCOPED_TRACE(Name(format));
        // A first run with a sink that accepts everything counts the writes. The refusals below
        // are placed by that count, so the number of writes must be the same on each run.
        int total = 0;
        ASSERT_TRUE(WritePicture(PictureRows(picture), format, {},
                                 [&](std::span<const std::uint8_t>) { return ++total > 0; }));
        // The first, the middle and the last write are refused in turn. With 10 writes and
        // refuseAt 5, the sink accepts five, refuses the sixth, and calls must stay at 6.
        for (int refuseAt : {0, total / 2, total - 1}) {
            int calls = 0;
            const bool written =
                WritePicture(PictureRows(picture), format, {},
                             [&](std::span<const std::uint8_t>) { return calls++ < refuseAt; });
            EXPECT_FALSE(written) << "refused at write " << refuseAt << " of " << total;
            EXPECT_EQ(calls, refuseAt + 1) << "went on writing after a refusal";
        }
        // The sink would take anything, so a false result can come from the empty picture alone.
        Picture empty;
        EXPECT_FALSE(WritePicture(PictureRows(empty), format, {},
                                  [](std::span<const std::uint8_t>) { return true; }));
    }
}

// Rows that cannot be made from band `failAt` on (a renderer out of memory).
class FailingRows final : public RowSource {
public:
    // The wrapped picture supplies size, layout and opacity unchanged, so an encoder gets past its
    // checks and meets the failure only when it asks for rows.
    FailingRows(const Picture& picture, std::int32_t failFromRow)
        : m_rows(picture), m_failFromRow(failFromRow) {}
    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        // A band fails when it holds the chosen row, that is when y <= m_failFromRow < y + count.
        // For row 150, a band of rows 128 to 191 fails, while bands before and after it are filled
        // as usual. An encoder therefore has to remember one failed band among good ones.
        if (y + count > m_failFromRow && y <= m_failFromRow) return false;
        return m_rows.Fill(y, count, out, stride);
    }

private:
    PictureRows m_rows;
    std::int32_t m_failFromRow;
};

TEST(PictureEncoding, FailsWhenRowsCannotBeMadeAtAnyThreadCount) {
    const Picture picture = PatternPicture(1500, 300, PixelLayout::Rgba32, Alpha::Varying);
    for (PictureFormat format : kFormats) {
        // The first, a middle and the last of the 300 rows. A failure in the last band is the one
        // an encoder could miss by finishing too early.
        for (std::int32_t row : {0, 150, 299}) {
            for (unsigned threads : {1u, 4u}) {
                SCOPED_TRACE(Name(format) + " row " + std::to_string(row) + ", " +
                             std::to_string(threads) + " threads");
                EncodeOptions options;
                options.threads = threads;
                EXPECT_FALSE(WritePicture(FailingRows(picture, row), format, options,
                                          [](std::span<const std::uint8_t>) { return true; }));
            }
        }
    }
}

TEST(PictureEncoding, KindsRefusePicturesTheyCannotHoldWithoutTouchingTheFile) {
    struct Case {
        PictureFormat format;
        std::int32_t width, height;
        const char* reason;  // empty: the kind holds it
    };
    // The two BMP sizes lie on either side of the limit of 4294967296 bytes. A row of 38000 pixels
    // takes 114000 bytes, and 38000 of them make 4332000000, too many; 37000 wide gives 111000 *
    // 38000 = 4218000000, which fits.
    const Case cases[] = {
        {PictureFormat::Png, 0, 5, "the picture has no pixels"},
        {PictureFormat::Tiff, 5, 0, "the picture has no pixels"},
        {PictureFormat::Jpeg, 65500, 1, ""},
        {PictureFormat::Jpeg, 65501, 1, "JPEG files hold at most 65500 x 65500 pixels"},
        {PictureFormat::Webp, 16383, 16383, ""},
        {PictureFormat::Webp, 1, 16384, "WebP files hold at most 16383 x 16383 pixels"},
        {PictureFormat::Bmp, 38000, 38000, "BMP files hold at most 4 GiB of pixels"},
        {PictureFormat::Bmp, 37000, 38000, ""},
        {PictureFormat::Png, 100000, 100000, ""},
        {PictureFormat::Gif, 65535, 65535, ""},
        {PictureFormat::Gif, 65536, 1, "GIF files hold at most 65535 x 65535 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.format) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const std::optional<std::string> refusal = FormatRefusal(c.format, c.width, c.height);
        // A missing refusal becomes the empty string, which is how the table marks a size the kind
        // can hold.
        EXPECT_EQ(refusal.value_or(""), c.reason);
        // Sizes that are accepted go no further, because the picture below has no rows behind its
        // size to encode.
        if (!refusal || c.width == 0 || c.height == 0) continue;
        // A picture of that size that is never filled: only its size is asked.
        Picture huge;
        huge.width = c.width;
        huge.height = c.height;
        // The sink's assignment both records the call and returns true, so one expression notes
        // the touch and accepts the bytes.
        bool touched = false;
        EXPECT_FALSE(WritePicture(PictureRows(huge), c.format, {},
                                  [&](std::span<const std::uint8_t>) { return touched = true; }));
        EXPECT_FALSE(touched);
    }
}

TEST(PictureEncoding, TheKindFollowsTheNamesExtensionOrTheKeyword) {
    // Only the ending after the last component's dot counts, in either case, so "dir.bmp/A.PNG" is
    // a PNG. A bare "png" has no dot and ".png" has nothing before it, and neither names a kind.
    const std::pair<const char*, std::optional<PictureFormat>> names[] = {
        {"a.png", PictureFormat::Png},
        {"dir.bmp/A.PNG", PictureFormat::Png},
        {"a.bmp", PictureFormat::Bmp},
        {"a.Bmp", PictureFormat::Bmp},
        {"a.jpg", PictureFormat::Jpeg},
        {"a.JPEG", PictureFormat::Jpeg},
        {"a.webp", PictureFormat::Webp},
        {"a.tif", PictureFormat::Tiff},
        {"a.TIFF", PictureFormat::Tiff},
        {"a.GIF", PictureFormat::Gif},
        {"png", std::nullopt},
        {"a.png.txt", std::nullopt},
        {"a.", std::nullopt},
        {".png", std::nullopt},
        {"a.jpe", std::nullopt},
    };
    for (const auto& [name, format] : names) {
        EXPECT_EQ(PictureFormatOfName(name), format) << name;
    }
    // Keywords are matched whole and without a dot, in either case: ".png" and "giff" are refused
    // although each contains a valid word.
    const std::pair<const char*, std::optional<PictureFormat>> words[] = {
        {"png", PictureFormat::Png},   {"BMP", PictureFormat::Bmp},   {"jpeg", PictureFormat::Jpeg},
        {"jpg", PictureFormat::Jpeg},  {"webp", PictureFormat::Webp}, {"tif", PictureFormat::Tiff},
        {"tiff", PictureFormat::Tiff}, {".png", std::nullopt},        {"", std::nullopt},
        {"gif", PictureFormat::Gif},   {"giff", std::nullopt},
    };
    for (const auto& [word, format] : words) {
        EXPECT_EQ(PictureFormatOfKeyword(word), format) << word;
    }
    for (PictureFormat format : kFormats) {
        // Closes the circle: the extension that a format gives itself must lead back to that
        // format.
        EXPECT_EQ(PictureFormatOfName("out" + Name(format)), format) << Name(format);
    }
}

}  // namespace
}  // namespace quellix::test
