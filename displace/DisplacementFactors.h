// How far the view's shader moves each pixel's lookup into the picture: its
// displacement texel's red channel (0..1) times kAcrossFactor, in widths of
// the picture, to the right; its green channel times kDownFactor, in heights,
// down (towards row 0, the bottom). The shader's text (resources/) writes the
// same two numbers; tst_displacement_factors holds them together.
#pragma once

namespace quellix {

inline constexpr float kAcrossFactor = 0.065f;
inline constexpr float kDownFactor = 0.025f;

}  // namespace quellix
