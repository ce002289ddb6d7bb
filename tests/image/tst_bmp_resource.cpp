// The built-in picture as the program loads it at start-up: bitmap 130 from the
// embedded data must give the committed resources/landscape.dib's size and
// exact rows. The refusal of a non-24-bit header runs on a patched copy,
// through the same decoder the resource loader hands its bytes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "seams/MessageBox.h"
#include "support/MessageRecorder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kWidth = 700;
constexpr std::int32_t kHeight = 485;
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kPixelBytes = 2100u * 485u;

Bytes CommittedPicture() {
    std::ifstream in(QUELLIX_LANDSCAPE_DIB, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using MessageLog = quellix::test::MessageRecorder;

TEST(BmpResource, LoadsTheCommittedPictureExactly) {
    const Bytes file = CommittedPicture();
    ASSERT_EQ(file.size(), kHeaderBytes + kPixelBytes) << QUELLIX_LANDSCAPE_DIB;

    MessageLog log;
    std::int32_t width = -1;
    std::int32_t height = -1;
    quellix::PixelBuffer pixels;
    ASSERT_TRUE(LoadBmpResource(width, height, pixels));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_TRUE(log.texts.empty());
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(std::equal(file.begin() + kHeaderBytes, file.end(), pixels.get()))
        << "the loaded rows differ from resources/landscape.dib";
}

TEST(BmpResource, NonTwentyFourBitHeaderIsRefusedWithTheMessage) {
    Bytes patched = CommittedPicture();
    ASSERT_EQ(patched.size(), kHeaderBytes + kPixelBytes);
    patched[14] = 32;  // biBitCount, low byte

    MessageLog log;
    std::int32_t width = -1;
    std::int32_t height = -1;
    quellix::PixelBuffer pixels;
    EXPECT_FALSE(quellix::DecodeDibBytes(patched, width, height, pixels));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{std::string(quellix::kBmpOnly24BitMessage)});
}

}  // namespace
