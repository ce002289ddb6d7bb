// PNG written by us around a zlib stream compressed on all cores: each band
// of rows is filtered and deflated on a worker into its own piece of one
// stream (raw deflate ending in a full flush, the last band finishing it),
// as parallel gzip tools do; the pieces are joined in order and the
// stream's Adler-32 is combined from theirs.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

bool WritePng(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
