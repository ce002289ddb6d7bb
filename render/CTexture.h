// A 2D texture made from a pixel buffer (3 bytes per pixel, blue, green, red;
// the buffer's first row becomes texture coordinate t = 0).
//
// Each texture is drawn from its own texture unit, fixed when the texture
// object is constructed, so rebuilding the texture (which hands out a new
// name on drivers that never reuse names) never moves it to another unit.
#pragma once

#include <cstdint>

#include "render/GL.h"

// How a buffer's rows are laid out.
enum class RowAlignment : int {
    Packed = 1,   // rows follow each other directly (the displacement texels)
    Padded4 = 4,  // each row padded to a multiple of 4 bytes (BMP pictures)
};

class CTexture {
public:
    explicit CTexture(GLuint unit) : m_nUnit(unit) {}
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;
    ~CTexture();

    // Replaces the texture by `pixels` at width x height. False for a null
    // buffer (no texture left) or when GL rejects the upload (the new name
    // stays). A 0 x 0 buffer makes an empty texture and succeeds.
    bool Create(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                RowAlignment alignment = RowAlignment::Padded4);
    // Deletes the texture now; the view's context must be current.
    void Delete();

    bool IsCreated() const { return m_nTexture != 0; }
    GLuint Name() const { return m_nTexture; }
    GLuint Unit() const { return m_nUnit; }

private:
    GLuint m_nTexture = 0;
    const GLuint m_nUnit;
};
