// JPEG through libjpeg-turbo: baseline, the caller's quality, the exact
// integer transform; full-resolution colour at quality 90 and above, colour
// at half resolution below. Transparent pixels are laid over white.
// Compressed on all cores: each band of rows on its worker, the bands joined
// with a restart marker between them (the file libjpeg makes of the whole
// picture with a restart at every band: the same pixels as without, two
// bytes more a band); the same bytes whatever the number of threads.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

bool WriteJpeg(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
