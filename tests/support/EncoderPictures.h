// Pictures for the encoders' tests and benchmarks: patterned ones (every
// byte differs from its neighbours, so a lost or shifted byte shows), smooth
// ones (which lossy kinds keep closely), a photograph scattered the way the
// displacement scatters it, a colour profile, and the bytes a kind makes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "image/BmpLoader.h"
#include "image/Picture.h"
#include "image/PictureEncoding.h"
#include "noise/NoisePattern.h"

namespace quellix::test {

enum class Alpha { Opaque, Varying };

// Red, green, blue, alpha of pixel (x, y) of a picture, y from the bottom.
using PixelFunction = std::uint32_t (*)(std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height);

inline Picture MakePicture(std::int32_t width, std::int32_t height, PixelLayout layout, Alpha alpha,
                           PixelFunction pixel) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = layout;
    picture.opaque = alpha == Alpha::Opaque;
    picture.rows = std::make_unique<std::uint8_t[]>(picture.Bytes());
    std::memset(picture.rows.get(), 0, picture.Bytes());
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t rgba = pixel(x, y, width, height);
            const auto r = static_cast<std::uint8_t>(rgba >> 24);
            const auto g = static_cast<std::uint8_t>(rgba >> 16);
            const auto b = static_cast<std::uint8_t>(rgba >> 8);
            const auto a =
                alpha == Alpha::Opaque ? std::uint8_t{255} : static_cast<std::uint8_t>(rgba);
            if (layout == PixelLayout::Bgr24) {
                std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                p[0] = b, p[1] = g, p[2] = r;
            } else {
                std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
        }
    }
    return picture;
}

// Neighbouring bytes differ; alpha runs through every value, 0 and 255 included.
inline std::uint32_t PatternPixel(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
    const auto r = static_cast<std::uint32_t>(x * 7 + y * 13 + 1) & 0xFF;
    const auto g = static_cast<std::uint32_t>(x * 3 + y * 29 + 50) & 0xFF;
    const auto b = static_cast<std::uint32_t>(x * 11 + y * 5 + 100) & 0xFF;
    const auto a = static_cast<std::uint32_t>(x * 17 + y * 31) & 0xFF;
    return r << 24 | g << 16 | b << 8 | a;
}

// Gradients of at most two steps a pixel, and alpha that changes slowly
// and is never 255.
inline std::uint32_t SmoothPixel(std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height) {
    const auto w = static_cast<std::uint32_t>(std::max(127, width - 1));
    const auto h = static_cast<std::uint32_t>(std::max(127, height - 1));
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    const std::uint32_t r = ux * 255 / w;
    const std::uint32_t g = uy * 255 / h;
    const std::uint32_t b = (ux + uy) * 255 / (w + h);
    const std::uint32_t a = 250 - (ux * 250 / w) / 2;
    return r << 24 | g << 16 | b << 8 | a;
}

inline Picture PatternPicture(std::int32_t width, std::int32_t height, PixelLayout layout,
                              Alpha alpha = Alpha::Opaque) {
    return MakePicture(width, height, layout, alpha, PatternPixel);
}

inline Picture SmoothPicture(std::int32_t width, std::int32_t height, PixelLayout layout,
                             Alpha alpha = Alpha::Opaque) {
    return MakePicture(width, height, layout, alpha, SmoothPixel);
}

// A 24-bit picture from a file holding a BMP's information header and rows
// without the 14-byte file header (resources/landscape.dib).
inline Picture LoadDib(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> dib((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    const std::uint32_t fileBytes = static_cast<std::uint32_t>(dib.size() + 14);
    std::vector<std::uint8_t> file = {'B',
                                      'M',
                                      static_cast<std::uint8_t>(fileBytes),
                                      static_cast<std::uint8_t>(fileBytes >> 8),
                                      static_cast<std::uint8_t>(fileBytes >> 16),
                                      static_cast<std::uint8_t>(fileBytes >> 24),
                                      0,
                                      0,
                                      0,
                                      0,
                                      54,
                                      0,
                                      0,
                                      0};
    file.insert(file.end(), dib.begin(), dib.end());
    Picture picture;
    if (!DecodeBmpBytes(file, picture.width, picture.height, picture.rows)) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return picture;
}

// `photo` stretched to width x height (bilinear), as a larger photograph of
// the same scene would look.
inline Picture Stretched(const Picture& photo, std::int32_t width, std::int32_t height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rows = std::make_unique<std::uint8_t[]>(out.Bytes());
    std::memset(out.rows.get(), 0, out.Bytes());
    for (std::int32_t y = 0; y < height; ++y) {
        const double fy = (y + 0.5) * photo.height / height - 0.5;
        const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(fy), 0, photo.height - 1);
        const std::int32_t y1 = std::min(y0 + 1, photo.height - 1);
        const double wy = std::clamp(fy - y0, 0.0, 1.0);
        for (std::int32_t x = 0; x < width; ++x) {
            const double fx = (x + 0.5) * photo.width / width - 0.5;
            const std::int32_t x0 = std::clamp(static_cast<std::int32_t>(fx), 0, photo.width - 1);
            const std::int32_t x1 = std::min(x0 + 1, photo.width - 1);
            const double wx = std::clamp(fx - x0, 0.0, 1.0);
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](std::int32_t px, std::int32_t py) {
                    return static_cast<double>(photo.Row(py)[static_cast<std::size_t>(px) * 3 + c]);
                };
                const double v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) +
                                 (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
                out.Row(y)[static_cast<std::size_t>(x) * 3 + c] =
                    static_cast<std::uint8_t>(v + 0.5);
            }
        }
    }
    return out;
}

// `photo` with every pixel taken from a neighbour the displacement pattern
// at `level` points to (red texel: columns, green: rows, wrapping): what a
// displaced photograph looks like to an encoder.
inline Picture Scattered(const Picture& photo, int level = 50) {
    GradientTable gradients;
    FillGradients(gradients);
    std::vector<std::int32_t> table(RandomTableSize(photo.width, photo.height));
    std::srand(7);
    DrawRandomTable(table);
    const NoiseRowFiller filler(photo.width, photo.height, table, gradients, level);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(photo.width) * kNoiseBytesPerTexel);
    Picture out;
    out.width = photo.width;
    out.height = photo.height;
    out.rows = std::make_unique<std::uint8_t[]>(out.Bytes());
    std::memset(out.rows.get(), 0, out.Bytes());
    for (std::int32_t y = 0; y < photo.height; ++y) {
        filler.FillRows(texels, y, 1);
        for (std::int32_t x = 0; x < photo.width; ++x) {
            const std::uint8_t* texel = &texels[static_cast<std::size_t>(x) * 4];
            const std::int32_t sx = (x + texel[0]) % photo.width;
            const std::int32_t sy = (y + texel[1]) % photo.height;
            std::memcpy(out.Row(y) + static_cast<std::size_t>(x) * 3,
                        photo.Row(sy) + static_cast<std::size_t>(sx) * 3, 3);
        }
    }
    return out;
}

// An ICC profile header that libpng accepts for RGB pictures (display
// class, RGB data, XYZ connection space, no tags), padded to `bytes` with a
// pattern so that a profile split into pieces shows a lost or moved piece.
inline std::vector<std::uint8_t> IccProfile(std::size_t bytes = 600) {
    std::vector<std::uint8_t> icc(std::max<std::size_t>(bytes, 132));
    for (std::size_t i = 132; i < icc.size(); ++i)
        icc[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    const auto put4 = [&](std::size_t at, const char* text) { std::memcpy(&icc[at], text, 4); };
    put32(0, static_cast<std::uint32_t>(icc.size()));
    put32(8, 0x02100000);  // version 2.1
    put4(12, "mntr");
    put4(16, "RGB ");
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(68, 0x0000F6D6);  // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);  // no tags
    return icc;
}

inline std::vector<std::uint8_t> Encode(const Picture& picture, PictureFormat format,
                                        const EncodeOptions& options = {}) {
    std::vector<std::uint8_t> bytes;
    const bool written = WritePicture(PictureRows(picture), format, options,
                                      [&](std::span<const std::uint8_t> part) {
                                          bytes.insert(bytes.end(), part.begin(), part.end());
                                          return true;
                                      });
    if (!written) bytes.clear();
    return bytes;
}

}  // namespace quellix::test
