// What a displaced lookup past the picture's edge takes: the pixel from the
// opposite edge (wrap, what the view and the renderer do) or the edge pixel
// itself (clamp).
#pragma once

namespace quellix {

enum class EdgeMode { kWrap, kClamp };

}  // namespace quellix
