// Heap accounting for benchmarks: linking CountingHeap.cpp routes every
// operator new of the binary through a counter, so that a call's peak heap
// can be read off, whichever threads allocate.
#pragma once

#include <cstddef>

namespace quellix::bench {

std::size_t LiveHeapBytes();

// Peak heap above what was live before, during one call of `work`.
template <class Work>
std::size_t PeakExtraHeap(Work work);

void ResetPeak();
std::size_t PeakHeapBytes();

template <class Work>
std::size_t PeakExtraHeap(Work work) {
    const std::size_t before = LiveHeapBytes();
    ResetPeak();
    work();
    return PeakHeapBytes() - before;
}

}  // namespace quellix::bench
