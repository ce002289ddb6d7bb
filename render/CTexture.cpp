#include "render/CTexture.h"

#include "render/CGLExtensions.h"

CTexture::~CTexture() { Delete(); }

void CTexture::Delete() {
    if (m_nTexture != 0) {
        glDeleteTextures(1, &m_nTexture);
        m_nTexture = 0;
    }
}

bool CTexture::Create(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                      RowAlignment alignment) {
    Delete();
    if (pixels == nullptr) return false;

    glEnable(GL_TEXTURE_2D);
    // Bind on our own unit: whichever unit the last frame left active belongs
    // to the other texture.
    const CGLExtensions& gl = GetGLExtensions();
    if (gl.glActiveTexture) gl.glActiveTexture(GL_TEXTURE0 + m_nUnit);
    glGenTextures(1, &m_nTexture);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Read the rows as the buffer really lays them out; 4 is GL's default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, static_cast<GLint>(alignment));
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels);
    const bool uploaded = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return uploaded;
}
