/*
 * Renders a picture into a renderbuffer of this class's own, tile by tile, and reads each tile
 * straight into its place in one memory buffer. Render first rejects what it cannot do and
 * allocates the buffer, then saves the GL state, readies the framebuffer and draws the tiles row
 * by row. The state goes back before the error check, so success and failure after the save share
 * one exit path. The framebuffer outlives a render and is rebuilt when the tile size changes.
 */
#include "oracle/OffscreenRenderer.h"

#include <algorithm>

#include "render/CQuad.h"
#include "render/DisplacedPicture.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

// The zeros matter: a query that fails leaves them untouched, so the limit reads as 0 and Render
// gives up. With two values the smaller counts, because one side length serves both directions of
// a tile.
std::int32_t DriverLimit(GLenum name, int count) {
    GLint values[2] = {0, 0};
    glGetIntegerv(name, values);
    const GLint value = count == 2 ? std::min(values[0], values[1]) : values[0];
    return value > 0 ? value : 0;
}

// The state a render changes, put back as it was when it goes.
class SavedState {
public:
    // The push here is balanced by the pop in Restore, so each instance needs exactly one Restore
    // call. The matrix mode is read before it is switched to projection.
    SavedState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glGetIntegerv(GL_MATRIX_MODE, &m_matrixMode);
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &m_packRowLength);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
    }
    // The pop acts on the current matrix mode, so projection is selected first and the caller's
    // mode set after it. Draw and read framebuffers are bound separately because they may have
    // differed.
    void Restore(PFNGLBINDFRAMEBUFFERPROC bindFramebuffer) const {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(m_matrixMode));
        glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, m_packRowLength);
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_drawFramebuffer));
        bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_readFramebuffer));
    }

private:
    GLint m_drawFramebuffer = 0;
    GLint m_readFramebuffer = 0;
    GLint m_viewport[4] = {};
    GLint m_matrixMode = GL_MODELVIEW;
    GLint m_packAlignment = 4;
    GLint m_packRowLength = 0;
};

}  // namespace

OffscreenRenderer::OffscreenRenderer(const GLProcLookup& lookup, std::int32_t tileLimit)
    : m_tileLimit(tileLimit) {
    m_gl.Load(lookup);
}

OffscreenRenderer::~OffscreenRenderer() { ReleaseFramebuffer(); }

std::int32_t OffscreenRenderer::TileSide() const {
    std::int32_t side =
        std::min(DriverLimit(GL_MAX_RENDERBUFFER_SIZE, 1), DriverLimit(GL_MAX_VIEWPORT_DIMS, 2));
    if (m_tileLimit > 0) side = std::min(side, m_tileLimit);
    return side;
}

// Clearing the names makes a second call harmless and forces EnsureFramebuffer to build anew.
void OffscreenRenderer::ReleaseFramebuffer() {
    if (m_framebuffer != 0) m_gl.glDeleteFramebuffers(1, &m_framebuffer);
    if (m_colour != 0) m_gl.glDeleteRenderbuffers(1, &m_colour);
    m_framebuffer = 0;
    m_colour = 0;
    m_frameWidth = 0;
    m_frameHeight = 0;
}

// On success the framebuffer is bound for both drawing and reading, which DrawTile relies on. The
// size is recorded only once the framebuffer is complete, so a failed one is never reused.
bool OffscreenRenderer::EnsureFramebuffer(std::int32_t width, std::int32_t height) {
    if (m_framebuffer != 0 && m_frameWidth == width && m_frameHeight == height) {
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return true;
    }
    ReleaseFramebuffer();
    m_gl.glGenRenderbuffers(1, &m_colour);
    m_gl.glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    m_gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    m_gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    m_gl.glGenFramebuffers(1, &m_framebuffer);
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    if (m_gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        ReleaseFramebuffer();
        return false;
    }
    m_frameWidth = width;
    m_frameHeight = height;
    return true;
}

void OffscreenRenderer::DrawTile(CShader& shader, const CTexture& noise, const CTexture& image,
                                 CQuad& quad, std::int32_t width, std::int32_t height,
                                 std::int32_t x, std::int32_t y, std::int32_t tileWidth,
                                 std::int32_t tileHeight, std::uint8_t* rows) {
    glViewport(0, 0, tileWidth, tileHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A picture that fits in one tile keeps the identity projection.
    if (tileWidth != width || tileHeight != height) {
        // Clip space of the whole picture runs from -1 to 1; this tile shows
        // the part from x to x + tileWidth, y to y + tileHeight of it.
        auto clip = [](std::int32_t at, std::int32_t size) {
            return -1.0 + 2.0 * static_cast<double>(at) / static_cast<double>(size);
        };
        // For a width of 250 and tiles of 100, the last column has x = 200 and tileWidth = 50, so
        // it shows clip space from 0.6 to 1.0.
        glOrtho(clip(x, width), clip(x + tileWidth, width), clip(y, height),
                clip(y + tileHeight, height), -1.0, 1.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glClear(GL_COLOR_BUFFER_BIT);
    // A frame of the view starts with the coordinate the one before left
    // current: the last corner's. Without it the top-left corner would get
    // GL's initial (0, 0), as in the view's first frame.
    if (quad.Count() > 0) {
        const QuadVertex& last = quad.Vertices()[quad.Count() - 1];
        glTexCoord2f(last.u, last.v);
    }
    DrawDisplacedPicture(shader, noise, image, quad);
    // Rows of the whole picture are RowStride(PixelLayout::Bgr24, width) bytes apart: the
    // picture's width at an alignment of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With the whole width as row length, a narrower tile skips the rest of each row and leaves
    // its neighbours' pixels alone.
    glPixelStorei(GL_PACK_ROW_LENGTH, width);
    std::uint8_t* at = rows + RowStride(PixelLayout::Bgr24, width) * static_cast<std::size_t>(y) +
                       static_cast<std::size_t>(x) * 3;
    glReadPixels(0, 0, tileWidth, tileHeight, GL_BGR, GL_UNSIGNED_BYTE, at);
}

std::optional<Picture> OffscreenRenderer::Render(CShader& shader, const CTexture& noise,
                                                 const CTexture& image, CQuad& quad,
                                                 std::int32_t width, std::int32_t height) {
    if (!m_gl.HasFramebuffers() || width <= 0 || height <= 0) return std::nullopt;
    const std::int32_t side = TileSide();
    if (side <= 0) return std::nullopt;

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rows = TryAllocateArray<std::uint8_t>(picture.Bytes());
    if (!picture.rows) return std::nullopt;

    // Errors left by earlier work are not this render's.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Taken after the early returns above, which therefore have no state to restore.
    const SavedState saved;
    const std::int32_t tileWidth = std::min(width, side);
    const std::int32_t tileHeight = std::min(height, side);
    bool drawn = EnsureFramebuffer(tileWidth, tileHeight);
    for (std::int32_t y = 0; drawn && y < height; y += tileHeight) {
        for (std::int32_t x = 0; x < width; x += tileWidth) {
            // Tiles at the far edges shrink to what is left: 250 x 120 with a side of 100 gives
            // columns of 100, 100 and 50 and rows of 100 and 20.
            DrawTile(shader, noise, image, quad, width, height, x, y,
                     std::min(tileWidth, width - x), std::min(tileHeight, height - y),
                     picture.rows.get());
        }
    }
    saved.Restore(m_gl.glBindFramebuffer);
    // GL keeps an error until it is read, so one check covers all tiles and the restoring too.
    if (!drawn || glGetError() != GL_NO_ERROR) return std::nullopt;
    // GL skips the bytes that pad each row to 4; the same picture must give
    // the same bytes.
    const std::size_t used = static_cast<std::size_t>(width) * 3;
    // At a width of 250, 750 bytes are used of a 752-byte row, and the last 2 are zeroed.
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.rows.get() + picture.Stride() * static_cast<std::size_t>(y);
        std::fill(row + used, row + picture.Stride(), std::uint8_t{0});
    }
    return picture;
}

}  // namespace quellix
