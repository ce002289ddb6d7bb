// The displacement texels as the formula gives them, written here one texel
// at a time and independently of the filler, and the texels a texture holds
// as the shader samples them.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "noise/NoisePattern.h"
#include "render/CTexture.h"

namespace quellix::test {

// Red, green, blue, alpha of each texel, row 0 first: c2, c1, c0 and 255.
inline std::vector<std::uint8_t> FormulaTexels(std::int32_t width, std::int32_t height,
                                               std::span<const std::int32_t> table,
                                               std::int32_t level) {
    GradientTable gradients;
    FillGradients(gradients);
    const float s = static_cast<float>(level / 100.0 * 25);
    const float m = static_cast<float>(level) <= s ? static_cast<float>(level) : s;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    for (std::int32_t i = 0; i < height; ++i) {
        for (std::int32_t j = 0; j < width; ++j) {
            const std::int32_t k = (table[((table[i] & 0xFF) + j) & 0xFF] & 0xFF) & 0x1F;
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

// What the texture holds, read back as red, green, blue, alpha (the context
// must be current). A texture without alpha reads 255 there.
inline std::vector<std::uint8_t> ReadTextureRgba(const CTexture& texture) {
    if (!texture.IsCreated()) return {};
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    if (!rgba.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

}  // namespace quellix::test
