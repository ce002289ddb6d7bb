// TIFF through libtiff: 8-bit RGB, or RGBA with unassociated alpha for a
// source that may be transparent; Deflate with horizontal differencing (the
// lossless compression every reader of today takes, and smaller than LZW),
// one strip per band of rows; the profile in its tag, the description in
// ImageDescription. Each strip is independent, so the band workers difference
// and compress their own strips (with libdeflate, as libtiff itself would)
// and libtiff only places them: on all cores, and the same bytes whatever
// the number of threads. libtiff seeks back to finish the header once the
// directory is written, so the file is made in memory (its compressed size)
// and handed to the sink whole; the pixels still arrive a band at a time.
// Past 3.5 GiB of pixels the file is a BigTIFF, whose offsets are 64-bit.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

bool WriteTiff(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
