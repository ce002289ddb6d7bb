// Pictures of random bytes, and random tables drawn the way the program draws
// them, for the tests of the displaced picture. Random bytes put the most
// different neighbours side by side, where a filter that rounds differently
// shows most.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/Picture.h"
#include "noise/NoisePattern.h"

namespace quellix::test {

// A width x height picture of random bytes from `seed`; Rgba32 pictures carry
// random alpha. Bgr24 padding is `padding`.
inline Picture RandomPicture(std::int32_t width, std::int32_t height, PixelLayout layout,
                             std::uint32_t seed, std::uint8_t padding = 0) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = layout;
    picture.opaque = layout == PixelLayout::Bgr24;
    picture.rows = std::make_unique<std::uint8_t[]>(picture.Bytes());
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < picture.Bytes(); ++i) {
        picture.rows[i] = static_cast<std::uint8_t>(generator());
    }
    const std::size_t used = static_cast<std::size_t>(width) * BytesPerPixel(layout);
    for (std::int32_t y = 0; y < height; ++y) {
        std::memset(picture.Row(y) + used, padding, picture.Stride() - used);
    }
    return picture;
}

// The random table for a width x height picture, drawn from `seed` as the
// program draws it.
inline std::vector<std::int32_t> TableFor(std::int32_t width, std::int32_t height,
                                          std::uint32_t seed) {
    std::vector<std::int32_t> table(RandomTableSize(width, height));
    std::srand(seed);
    DrawRandomTable(table);
    return table;
}

// The picture moved right by `right` and up by `up`, wrapping.
inline Picture Rolled(const Picture& picture, std::int32_t right, std::int32_t up) {
    Picture rolled = RandomPicture(picture.width, picture.height, picture.layout, 0);
    const std::size_t bytes = BytesPerPixel(picture.layout);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::int32_t from = ((y - up) % picture.height + picture.height) % picture.height;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::int32_t column =
                ((x - right) % picture.width + picture.width) % picture.width;
            std::memcpy(rolled.Row(y) + static_cast<std::size_t>(x) * bytes,
                        picture.Row(from) + static_cast<std::size_t>(column) * bytes, bytes);
        }
    }
    return rolled;
}

inline bool SameBytes(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.layout == b.layout &&
           std::memcmp(a.rows.get(), b.rows.get(), a.Bytes()) == 0;
}

}  // namespace quellix::test
