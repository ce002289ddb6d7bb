// The displaced picture at its own size: the view's shader, textures and quad
// drawn into a framebuffer of ours and read back, whatever size the view has.
//
// The corners map as in the view's steady frames (not its first one). A
// picture larger than the driver's framebuffers is drawn in tiles, each with
// a projection that shows only its part of the whole. Works with whichever
// context is current, the view's or one without a window; the framebuffer is
// kept for the next picture of the same size and released, like every GL
// object here, while the context is current.
#pragma once

#include <cstdint>
#include <optional>

#include "image/Picture.h"
#include "render/GLFunctions.h"

class CQuad;
class CShader;
class CTexture;

namespace quellix {

class OffscreenRenderer {
public:
    // Looks the framebuffer entry points up through `lookup` (the current
    // context's). `tileLimit` caps the tile size below the driver's own
    // limits (0: none).
    explicit OffscreenRenderer(const GLProcLookup& lookup, std::int32_t tileLimit = 0);
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;
    // The context it rendered with must be current.
    ~OffscreenRenderer();

    // Draws the displaced picture at width x height with the current context
    // and reads it back. The program must be linked. The framebuffer binding,
    // viewport, matrices and pack state are as before afterwards. Nothing when
    // GL fails or memory is short.
    std::optional<Picture> Render(CShader& shader, const CTexture& noise, const CTexture& image,
                                  CQuad& quad, std::int32_t width, std::int32_t height);

    // The largest tile side the driver and the limit allow.
    std::int32_t TileSide() const;

private:
    bool EnsureFramebuffer(std::int32_t width, std::int32_t height);
    void ReleaseFramebuffer();
    void DrawTile(CShader& shader, const CTexture& noise, const CTexture& image, CQuad& quad,
                  std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                  std::int32_t tileWidth, std::int32_t tileHeight, std::uint8_t* rows);

    GLFunctions m_gl;
    std::int32_t m_tileLimit;
    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
};

}  // namespace quellix
