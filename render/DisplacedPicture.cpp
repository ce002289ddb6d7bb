/*
 * Supplies the full-viewport quad and draws it with both textures bound.
 */
#include "render/DisplacedPicture.h"

#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"

namespace quellix {

bool SetUpScreenQuad(CQuad& quad) {
    if (!quad.Create()) return false;
    // Draw's late coordinates shift these by one: corner (-1, -1) takes (0, 0) from the record
    // before, putting the buffer's first row at the bottom.
    constexpr QuadVertex kCorners[4] = {
        {0, 0, -1, 1, 0},
        {1, 0, -1, -1, 0},
        {1, 1, 1, -1, 0},
        {0, 1, 1, 1, 0},
    };
    for (int i = 0; i < 4; ++i) quad.Vertices()[i] = kCorners[i];
    return true;
}

GLint WrapModeOf(EdgeMode edges) { return edges == EdgeMode::kWrap ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

void DrawDisplacedPicture(CShader& shader, const CTexture& noise, const CTexture& image,
                          const CQuad& quad) {
    shader.BindTexture(noise, "NoiseTexture");
    shader.BindTexture(image, "ImageTexture");
    quad.Draw();
}

}  // namespace quellix
