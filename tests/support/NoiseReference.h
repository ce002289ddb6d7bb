// The displacement texels as the formula gives them (NoiseFormula.h), and the
// texels a texture holds as the shader samples them.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "render/CTexture.h"
#include "support/NoiseFormula.h"

namespace quellix::test {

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
