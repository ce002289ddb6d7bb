// A 2D texture made from pixel buffers (the buffer's first row becomes
// texture coordinate t = 0).
//
// Each texture is drawn from its own texture unit, fixed when the texture
// object is constructed, so giving the texture new storage (which hands out
// a new name on drivers that never reuse names) never moves it to another
// unit.
//
// Storage lives as long as its size: while width, height and format stay the
// same, new texels go into the storage the texture has. New storage is made
// under a new name, and replaces the old texture only once the upload
// succeeded, so a refused upload leaves the texture exactly as it was.
//
// Its wrap mode (what a lookup past an edge takes) belongs to the texture,
// not to its storage: new storage gets it too.
#pragma once

#include <cstdint>

#include "render/GL.h"

namespace quellix {

// How a buffer's rows are laid out.
enum class RowAlignment : int {
    Packed = 1,   // rows follow each other directly (the displacement texels)
    Padded4 = 4,  // each row padded to a multiple of 4 bytes (BMP pictures)
};

// What a buffer's texels are.
enum class TexelFormat {
    Bgr,   // 3 bytes: blue, green, red (BMP pictures; the driver converts them)
    Rgba,  // 4 bytes: red, green, blue, alpha (copied into the storage as they are)
};

}  // namespace quellix

class CTexture {
public:
    explicit CTexture(GLuint unit) : m_nUnit(unit) {}
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;
    ~CTexture();

    // Makes the texture hold `pixels` at width x height. False for a null
    // buffer or when GL rejects the upload; the texture then stays as it was.
    // A 0 x 0 buffer makes an empty texture and succeeds.
    bool Create(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                quellix::RowAlignment alignment = quellix::RowAlignment::Padded4,
                quellix::TexelFormat format = quellix::TexelFormat::Bgr);

    // The same in bands of rows: BeginUpdate, UpdateRows for each band, then
    // EndUpdate (or CancelUpdate). Until EndUpdate a texture that needed new
    // storage still shows its old texels; one that keeps its storage shows
    // each band as it lands. BeginUpdate fails, changing nothing, when the
    // driver refuses new storage; UpdateRows fails when GL rejects the band.
    bool BeginUpdate(std::int32_t width, std::int32_t height, quellix::TexelFormat format);
    bool UpdateRows(std::int32_t firstRow, std::int32_t rows, const std::uint8_t* pixels,
                    quellix::RowAlignment alignment);
    void EndUpdate();
    void CancelUpdate();
    bool IsUpdating() const { return m_bUpdating; }

    // Deletes the texture now; the view's context must be current.
    void Delete();

    // GL_CLAMP_TO_EDGE or GL_REPEAT (GL's default), both ways, from now on.
    // Binds the texture on its unit when the mode changes.
    void SetWrapMode(GLint mode);

    bool IsCreated() const { return m_nTexture != 0; }
    // Whether the driver refused the last new storage for want of memory.
    bool StorageOutOfMemory() const { return m_bOutOfMemory; }
    GLuint Name() const { return m_nTexture; }
    GLuint Unit() const { return m_nUnit; }
    std::int32_t Width() const { return m_nWidth; }
    std::int32_t Height() const { return m_nHeight; }
    quellix::TexelFormat Format() const { return m_format; }

private:
    struct Storage {
        GLuint name = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::TexelFormat format = quellix::TexelFormat::Bgr;
    };

    bool HasStorage(std::int32_t width, std::int32_t height, quellix::TexelFormat format) const;
    // Binds `name` on our own unit.
    void Bind(GLuint name) const;
    // New storage under a new name, filled from `pixels` when given.
    bool NewStorage(Storage& storage, const std::uint8_t* pixels, quellix::RowAlignment alignment);
    void Adopt(const Storage& storage);

    GLuint m_nTexture = 0;
    const GLuint m_nUnit;
    bool m_bOutOfMemory = false;
    GLint m_nWrapMode = GL_REPEAT;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    quellix::TexelFormat m_format = quellix::TexelFormat::Bgr;
    // While updating: the storage written to, the texture's own or new.
    bool m_bUpdating = false;
    Storage m_target;
};

namespace quellix {

// Test seam: the upload of texels (new storage or a band of rows) after
// `successes` more successful ones is refused, once, the way a driver out of
// memory refuses it: nothing is stored. A negative count switches the
// injection off (the default).
void FailTextureUploadAfter(int successes);

}  // namespace quellix
