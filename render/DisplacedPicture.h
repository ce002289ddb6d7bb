// One frame of the displaced picture, drawn the same way for the view and for
// pictures rendered at their own size.
#pragma once

class CQuad;
class CShader;
class CTexture;

namespace quellix {

// Four corners in clip space that, with each texture coordinate issued after
// its vertex, show the picture upright over the whole viewport from the second
// frame on. False when the quad's vertices cannot be allocated.
bool SetUpScreenQuad(CQuad& quad);

// Binds `noise` to the sampler "NoiseTexture", then `image` to
// "ImageTexture", and draws `quad`. The program must be linked.
void DrawDisplacedPicture(CShader& shader, const CTexture& noise, const CTexture& image,
                          const CQuad& quad);

}  // namespace quellix
