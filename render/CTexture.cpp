/*
 * Uploads pixel buffers into GL textures, whole or in bands of rows. An update works on m_target:
 * BeginUpdate aims it at the present storage or at a fresh name, UpdateRows writes there, and
 * EndUpdate passes it to Adopt, which deletes the name it replaces. Create takes that path only
 * when size and format match; otherwise it fills new storage in one call and adopts it directly.
 * The GL context must be current throughout.
 */
#include "render/CTexture.h"

#include "render/CGLExtensions.h"

using quellix::RowAlignment;
using quellix::TexelFormat;

namespace {

int g_uploadsUntilFailure = -1;  // test seam; UI thread only

bool UploadRefusedBySeam() {
    if (g_uploadsUntilFailure < 0) return false;
    // With a count of 2, two uploads pass while it falls to 0; the third is refused and leaves -1,
    // which switches the seam off.
    return g_uploadsUntilFailure-- == 0;
}

void SetBoundWrapMode(GLint mode) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

// The legacy value 3 asks for three colour components and leaves their bit depth to the driver.
GLint InternalFormat(TexelFormat format) { return format == TexelFormat::Rgba ? GL_RGBA8 : 3; }
GLenum PixelFormat(TexelFormat format) { return format == TexelFormat::Rgba ? GL_RGBA : GL_BGR; }

// Reads the rows as the buffer really lays them out, for as long as it lives;
// 4 is GL's default and what the rest of the program expects.
class UnpackAlignment {
public:
    explicit UnpackAlignment(RowAlignment alignment) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, static_cast<GLint>(alignment));
    }
    ~UnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, 4); }
    UnpackAlignment(const UnpackAlignment&) = delete;
    UnpackAlignment& operator=(const UnpackAlignment&) = delete;
};

}  // namespace

namespace quellix {

void FailTextureUploadAfter(int successes) { g_uploadsUntilFailure = successes; }

}  // namespace quellix

CTexture::~CTexture() { Delete(); }

void CTexture::Delete() {
    // An unfinished update may own a second name, which deleting m_nTexture alone would leak.
    CancelUpdate();
    if (m_nTexture != 0) {
        glDeleteTextures(1, &m_nTexture);
        m_nTexture = 0;
    }
    m_nWidth = 0;
    m_nHeight = 0;
}

void CTexture::SetWrapMode(GLint mode) {
    if (mode == m_nWrapMode) return;
    // Remembered even when no texture exists yet; NewStorage applies it later.
    m_nWrapMode = mode;
    // Storage being filled aside gets it as well; the unit ends on the
    // texture shown.
    if (m_bUpdating && m_target.name != 0 && m_target.name != m_nTexture) {
        Bind(m_target.name);
        SetBoundWrapMode(mode);
    }
    if (m_nTexture != 0) {
        Bind(m_nTexture);
        SetBoundWrapMode(mode);
    }
}

bool CTexture::HasStorage(std::int32_t width, std::int32_t height, TexelFormat format) const {
    return m_nTexture != 0 && m_nWidth == width && m_nHeight == height && m_format == format;
}

void CTexture::Bind(GLuint name) const {
    glEnable(GL_TEXTURE_2D);
    // Bind on our own unit: whichever unit the last frame left active belongs
    // to the other texture.
    const CGLExtensions& gl = GetGLExtensions();
    if (gl.glActiveTexture) gl.glActiveTexture(GL_TEXTURE0 + m_nUnit);
    glBindTexture(GL_TEXTURE_2D, name);
}

bool CTexture::NewStorage(Storage& storage, const std::uint8_t* pixels, RowAlignment alignment) {
    glGenTextures(1, &storage.name);
    Bind(storage.name);
    // GL's default minifying filter needs mipmaps, and only level 0 is uploaded: without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    SetBoundWrapMode(m_nWrapMode);
    bool stored = false;
    m_bOutOfMemory = false;
    if (!UploadRefusedBySeam()) {
        const UnpackAlignment unpack(alignment);
        glTexImage2D(GL_TEXTURE_2D, 0, InternalFormat(storage.format), storage.width,
                     storage.height, 0, PixelFormat(storage.format), GL_UNSIGNED_BYTE, pixels);
        const GLenum error = glGetError();
        stored = error == GL_NO_ERROR;
        m_bOutOfMemory = error == GL_OUT_OF_MEMORY;
    }
    if (!stored) {
        // Back to the texture we keep, so that the unit still holds it.
        glDeleteTextures(1, &storage.name);
        storage.name = 0;
        Bind(m_nTexture);
    }
    return stored;
}

void CTexture::Adopt(const Storage& storage) {
    // Equal names mean the update ran in place; deleting would destroy the live storage.
    if (storage.name != m_nTexture && m_nTexture != 0) glDeleteTextures(1, &m_nTexture);
    m_nTexture = storage.name;
    m_nWidth = storage.width;
    m_nHeight = storage.height;
    m_format = storage.format;
}

bool CTexture::Create(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                      RowAlignment alignment, TexelFormat format) {
    // Checked before CancelUpdate, so a null buffer leaves even a banded update in progress
    // untouched.
    if (pixels == nullptr) return false;
    CancelUpdate();
    if (HasStorage(width, height, format)) {
        if (!BeginUpdate(width, height, format)) return false;
        const bool updated = UpdateRows(0, height, pixels, alignment);
        // Runs after a failed upload too: the target is the texture's own name, so adopting it
        // changes nothing.
        EndUpdate();
        return updated;
    }
    Storage storage{0, width, height, format};
    if (!NewStorage(storage, pixels, alignment)) return false;
    Adopt(storage);
    return true;
}

bool CTexture::BeginUpdate(std::int32_t width, std::int32_t height, TexelFormat format) {
    // m_target is overwritten below, and it holds the only record of an unfinished update's name.
    CancelUpdate();
    if (HasStorage(width, height, format)) {
        m_target = {m_nTexture, width, height, format};
    } else {
        m_target = {0, width, height, format};
        // Null pixels reserve storage with undefined texels, which the bands then fill. On failure
        // m_bUpdating stays false, so what is left in m_target is ignored.
        if (!NewStorage(m_target, nullptr, RowAlignment::Packed)) return false;
    }
    m_bUpdating = true;
    return true;
}

bool CTexture::UpdateRows(std::int32_t firstRow, std::int32_t rows, const std::uint8_t* pixels,
                          RowAlignment alignment) {
    if (!m_bUpdating) return false;
    // Nothing to write counts as success, even with null pixels, hence the order of these checks.
    if (rows == 0 || m_target.width == 0) return true;
    if (pixels == nullptr) return false;
    Bind(m_target.name);
    if (UploadRefusedBySeam()) return false;
    const UnpackAlignment unpack(alignment);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, m_target.width, rows,
                    PixelFormat(m_target.format), GL_UNSIGNED_BYTE, pixels);
    return glGetError() == GL_NO_ERROR;
}

void CTexture::EndUpdate() {
    if (!m_bUpdating) return;
    m_bUpdating = false;
    Adopt(m_target);
    m_target = {};
}

void CTexture::CancelUpdate() {
    if (!m_bUpdating) return;
    m_bUpdating = false;
    // An in-place update has no second name to delete, and bands already written stay in the
    // texture.
    if (m_target.name != m_nTexture) {
        glDeleteTextures(1, &m_target.name);
        Bind(m_nTexture);
    }
    m_target = {};
}
