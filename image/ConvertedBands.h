// A picture's rows rendered and converted to what a kind of file stores,
// a band at a time on worker threads ahead of the encoder, which takes the
// bands in file order on the calling thread: the streaming shared by BMP,
// JPEG, WebP and TIFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/RowConversion.h"
#include "image/RowSource.h"

namespace quellix {

struct ConvertedBand {
    std::int32_t firstRow;  // in file order: from the top, or for bottom-up files from the bottom
    std::int32_t count;
    const std::uint8_t* rows;  // `count` rows in file order
    std::size_t stride;        // bytes from one row to the next; padding past the pixels is zero
};

// Rows in each band (the last may have fewer) for a row stride of `stride`.
std::int32_t ConvertedBandRows(const RowSource& rows, std::size_t stride);

// Hands every band to `take` in order; false as soon as a band could not be
// made or `take` answered false. `stride` is at least the width times the
// bytes a stored pixel takes.
bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads,
                          const std::function<bool(const ConvertedBand&)>& take);

}  // namespace quellix
