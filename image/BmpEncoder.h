// 24-bit BMP: a 40-byte header and rows bottom-up, padded to 4 bytes with
// zeros, the layout the program's reader loads back. Transparent pixels
// are laid over white. The rows are made and converted on the band workers
// (BGR rows are rendered straight where they are stored) and leave in bands
// of about a mebibyte, each one write that no buffer copies again.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

bool WriteBmp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
