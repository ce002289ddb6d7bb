// A whole picture made from a row source in bands of rows, on several threads
// at once: the rows are shared out band by band to whichever worker is free.
// A band is the same rows whatever the number of workers, and a source gives
// the same bytes for the same rows, so the picture never depends on how many
// threads made it.
#pragma once

#include <cstdint>
#include <optional>

#include "image/Picture.h"
#include "image/RowSource.h"
#include "seams/WorkerPool.h"

namespace quellix {

// Rows of `width` pixels in `layout` that one band holds.
std::int32_t BandRows(PixelLayout layout, std::int32_t width);

// Every row of `source` in a picture of its own (fresh storage, the source's
// size, layout and opacity), filled on `threads` workers including the
// calling thread (0: UsableCores()), never more than there are bands, the
// others from the process's pool. Fewer run when the pool has fewer free. Nothing when memory is
// short or the source fails.
std::optional<Picture> RenderRows(const RowSource& source, unsigned threads = 0);

}  // namespace quellix
