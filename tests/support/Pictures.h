// Pictures as the GL textures hold them, for the frame model: the built-in
// photograph and the picture of a BMP file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/BmpLoader.h"
#include "support/FrameReference.h"

namespace quellix::test {

inline TextureImage BuiltInPicture() {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    EXPECT_TRUE(LoadBmpResource(width, height, pixels));
    return TextureImage::FromRows(pixels.get(), width, height, BmpRowStride(width));
}

inline TextureImage PictureOf(const std::vector<std::uint8_t>& file) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    EXPECT_TRUE(DecodeBmpBytes(file, width, height, pixels));
    return TextureImage::FromRows(pixels.get(), width, height, BmpRowStride(width));
}

}  // namespace quellix::test
