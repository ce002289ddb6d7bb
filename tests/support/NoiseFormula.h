// The displacement texels as the formula gives them, written one texel at a
// time and independently of the filler.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "noise/NoisePattern.h"

namespace quellix::test {

// The texel formula, one texel at a time: red c2, green c1, blue c0, alpha 255.
inline std::vector<std::uint8_t> ReferenceTexels(std::int32_t width, std::int32_t height,
                                                 std::span<const std::int32_t> table,
                                                 const GradientTable& gradients,
                                                 std::int32_t level) {
    const float s = static_cast<float>(level / 100.0 * 25);
    const float m = static_cast<float>(level) <= s ? static_cast<float>(level) : s;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    for (std::int32_t i = 0; i < height; ++i) {
        for (std::int32_t j = 0; j < width; ++j) {
            const std::int64_t column = (std::int64_t{table[i]} + j) & 0xFF;
            const std::int32_t k = (table[column] & 0xFF) & 0x1F;
            std::uint8_t* texel = &out[(static_cast<std::size_t>(i) * width + j) * 4];
            for (int c = 0; c < 3; ++c) {
                const float value = static_cast<float>(gradients[k][c]) * s + m;
                texel[2 - c] =
                    static_cast<std::uint8_t>(static_cast<std::int64_t>(std::trunc(value)));
            }
            texel[3] = 255;
        }
    }
    return out;
}

// The same with the fixed gradient constants.
inline std::vector<std::uint8_t> FormulaTexels(std::int32_t width, std::int32_t height,
                                               std::span<const std::int32_t> table,
                                               std::int32_t level) {
    GradientTable gradients;
    FillGradients(gradients);
    return ReferenceTexels(width, height, table, gradients, level);
}

}  // namespace quellix::test
