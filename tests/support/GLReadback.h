// Reading textures back from GL for comparisons (the owning context must be current).
#pragma once

#include <vector>

#include "render/CTexture.h"
#include "support/FrameReference.h"

namespace quellix::test {

// Leaves the texture bound to GL_TEXTURE_2D. A texture not yet created gives an empty image.
inline TextureImage ReadTexture(const CTexture& texture) {
    TextureImage image;
    if (!texture.IsCreated()) return image;
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    image.width = width;
    image.height = height;
    image.bgr.resize(static_cast<std::size_t>(width) * height * 3);
    if (!image.bgr.empty()) {
        // Rows go into the buffer unpadded. At GL's default pack alignment of 4, a 5 pixel row of
        // 15 bytes would take 16 and overrun the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, image.bgr.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    return image;
}

}  // namespace quellix::test
