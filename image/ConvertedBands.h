// A picture's rows rendered and converted to what a kind of file stores,
// a band at a time on worker threads ahead of the encoder, which takes the
// bands in file order on the calling thread: the streaming shared by BMP,
// JPEG, WebP and TIFF. An encoder may add work of its own that runs on the
// worker right after a band is made (TIFF compresses its strips there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/BandPipeline.h"
#include "image/RowConversion.h"
#include "image/RowSource.h"

namespace quellix {

struct ConvertedBand {
    std::int32_t firstRow;  // in file order: from the top, or for bottom-up files from the bottom
    std::int32_t count;
    std::uint8_t* rows;  // `count` rows in file order, the band's own: a step may change them
    std::size_t stride;  // bytes from one row to the next; padding past the pixels is zero
    std::size_t slot;    // 0 .. ConvertedBandSlots(threads) - 1; no two bands in flight share one
};

// What a band is, and what an encoder does with it besides taking it.
struct ConvertedBandWork {
    // Runs on the worker that made the band, straight after (optional).
    std::function<bool(const ConvertedBand&)> finish;
    // Takes the band on the calling thread, in file order.
    std::function<bool(const ConvertedBand&)> take;
    // About this many bytes of rows a band (the larger of the source's rows
    // and the stored ones), at least one row.
    std::size_t bandBytes = kBandBytes;
    // Every band but the last holds a multiple of this many rows (WebP's
    // colour planes take rows in pairs).
    std::int32_t rowMultiple = 1;
};

// Rows in each band (the last may have fewer) for a row stride of `stride`.
// Depends on the picture's width and layout and on `bandBytes` only, never on
// the number of threads.
std::int32_t ConvertedBandRows(const RowSource& rows, std::size_t stride,
                               std::size_t bandBytes = kBandBytes);

// How many bands can be in flight at once with `threads` threads: each has
// a slot of its own, for the encoder's per-band state.
std::size_t ConvertedBandSlots(unsigned threads);

// Hands every band to `work.take` in order (after `work.finish`, when
// given); false as soon as a band could not be made or a step answered
// false. `stride` is at least the width times the bytes a stored pixel takes.
bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads, const ConvertedBandWork& work);

// The same without a step on the workers.
bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads,
                          const std::function<bool(const ConvertedBand&)>& take);

}  // namespace quellix
