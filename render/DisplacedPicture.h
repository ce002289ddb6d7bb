// One frame of the displaced picture, drawn the same way for the view and for
// pictures rendered at their own size.
#pragma once

#include "displace/EdgeMode.h"
#include "render/GL.h"

class CQuad;
class CShader;
class CTexture;

namespace quellix {

// Four corners in clip space that, with each texture coordinate issued after
// its vertex, show the picture upright over the whole viewport from the second
// frame on. False when the quad's vertices cannot be allocated.
bool SetUpScreenQuad(CQuad& quad);

// The textures' wrap mode that gives `edges`: the edge texel past the edge,
// or the opposite edge's.
GLint WrapModeOf(EdgeMode edges);

// Binds `noise` to the sampler "NoiseTexture", then `image` to
// "ImageTexture", and draws `quad`. The program must be linked.
void DrawDisplacedPicture(CShader& shader, const CTexture& noise, const CTexture& image,
                          const CQuad& quad);

}  // namespace quellix
