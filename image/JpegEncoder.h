// JPEG through libjpeg-turbo: baseline, the caller's quality, the exact
// integer transform; full-resolution colour at quality 90 and above, colour
// at half resolution below. Transparent pixels are laid over white.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

bool WriteJpeg(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
