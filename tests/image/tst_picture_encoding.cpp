// Pictures written as files: BMPs that the program's own reader loads back
// to the same rows, PNGs that an independent decoder (stb_image) reads to the
// same pixels, the same bytes every time, and an encoder that stops when its
// file refuses bytes.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureEncoding.h"
#include "support/BmpWriter.h"

namespace quellix::test {
namespace {

// A picture whose rows and padding follow PatternRows, padding zeroed as
// the renderer leaves it.
Picture MakePicture(std::int32_t width, std::int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    const std::vector<std::uint8_t> rows = PatternRows(width, height, 9);
    picture.rows = std::make_unique<std::uint8_t[]>(rows.size());
    std::memcpy(picture.rows.get(), rows.data(), rows.size());
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.rows.get() + picture.Stride() * static_cast<std::size_t>(y);
        std::fill(row + width * 3, row + picture.Stride(), std::uint8_t{0});
    }
    return picture;
}

std::vector<std::uint8_t> Encode(const Picture& picture, PictureFormat format) {
    std::vector<std::uint8_t> bytes;
    const bool written = WritePicture(picture, format, [&](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    EXPECT_TRUE(written);
    return bytes;
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

const std::int32_t kWidths[] = {1, 2, 3, 4, 5, 17, 700};

TEST(BmpEncoding, A24BitFileWithA40ByteHeaderThatTheReaderLoadsBackToTheSameRows) {
    for (std::int32_t width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Picture picture = MakePicture(width, 3);
        const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Bmp);
        ASSERT_EQ(file.size(), 54 + picture.Bytes());
        EXPECT_EQ(Read16(file, 0), 0x4D42);
        EXPECT_EQ(Read32(file, 2), file.size());
        EXPECT_EQ(Read32(file, 10), 54u);
        EXPECT_EQ(Read32(file, 14), 40u);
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
        EXPECT_EQ(0, std::memcmp(pixels.get(), picture.rows.get(), picture.Bytes()));
    }
}

TEST(PngEncoding, AnRgbFileWithTheSamePixelsTopRowFirst) {
    for (std::int32_t width : kWidths) {
        for (std::int32_t height : {1, 2, 31}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const Picture picture = MakePicture(width, height);
            const std::vector<std::uint8_t> file = Encode(picture, PictureFormat::Png);
            int w = 0, h = 0, channels = 0;
            stbi_uc* decoded = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w,
                                                     &h, &channels, 0);
            ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
            EXPECT_EQ(channels, 3);  // opaque: no alpha channel
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            int mismatches = 0;
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* row = picture.Row(height - 1 - y);
                for (std::int32_t x = 0; x < width; ++x) {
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
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp}) {
        EXPECT_EQ(Encode(picture, format), Encode(picture, format));
    }
}

TEST(PictureEncoding, StopsWhenTheFileRefusesBytesAndRefusesEmptyPictures) {
    const Picture picture = MakePicture(300, 200);
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp}) {
        for (int refuseAt : {0, 1}) {
            int calls = 0;
            const bool written = WritePicture(
                picture, format, [&](std::span<const std::uint8_t>) { return calls++ < refuseAt; });
            EXPECT_FALSE(written) << "refused at write " << refuseAt;
            EXPECT_EQ(calls, refuseAt + 1) << "went on writing after a refusal";
        }
        Picture empty;
        EXPECT_FALSE(
            WritePicture(empty, format, [](std::span<const std::uint8_t>) { return true; }));
    }
}

TEST(PictureEncoding, TheFormatFollowsTheNamesExtension) {
    EXPECT_EQ(PictureFormatOfName("a.png"), PictureFormat::Png);
    EXPECT_EQ(PictureFormatOfName("dir.bmp/A.PNG"), PictureFormat::Png);
    EXPECT_EQ(PictureFormatOfName("a.bmp"), PictureFormat::Bmp);
    EXPECT_EQ(PictureFormatOfName("a.Bmp"), PictureFormat::Bmp);
    EXPECT_EQ(PictureFormatOfName("a.jpg"), std::nullopt);
    EXPECT_EQ(PictureFormatOfName("png"), std::nullopt);
    EXPECT_EQ(PictureFormatOfName("a.png.txt"), std::nullopt);
}

}  // namespace
}  // namespace quellix::test
