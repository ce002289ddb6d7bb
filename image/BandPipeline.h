// Bands of rows made on worker threads and taken in order on the calling
// thread: how the encoders render (and for PNG also compress) a picture on
// all cores while its bytes still leave in file order. Bounded: at most a
// window of bands is made ahead of the one being taken, never the whole
// picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quellix {

// The threads `requested` stands for: itself, or for 0 as many as the
// process may run on (UsableCores()).
unsigned EncoderThreads(unsigned requested);

// What a band of rows holds by default: small enough for a window of them
// per worker to stay in the caches, large enough that handing one on costs
// little.
constexpr std::size_t kBandBytes = 256 * 1024;

// Rows in one band of a picture whose rows take `rowBytes` bytes each: about
// `bandBytes`, at least one row. Depends on nothing else, so that what is
// made of the bands does not change with the number of threads.
std::int32_t RowsPerBand(std::size_t rowBytes, std::size_t bandBytes = kBandBytes);

// Makes bands 0 .. count - 1 with `make(band, slot)` on up to `threads`
// workers of the process's pool, at most `window` bands ahead of the band
// being taken, and hands each to `take(band, slot)` on the calling thread, in
// order; the calling thread makes the band it waits for itself when no worker
// has taken it up. A band
// is made and taken in slot band % window: per-slot buffers are never used
// by two bands at once. With one thread (or one band) everything runs on the
// calling thread in slot 0. Stops at the first false (or exception) of
// either and answers false then; true once every band was taken.
bool RunOrderedBands(std::size_t count, unsigned threads, std::size_t window,
                     const std::function<bool(std::size_t band, std::size_t slot)>& make,
                     const std::function<bool(std::size_t band, std::size_t slot)>& take);

}  // namespace quellix
