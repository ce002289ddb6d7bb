#include "seams/Allocation.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quellix {
namespace {

// Pictures are read on a thread of their own while the UI thread allocates
// noise buffers: the count is shared.
std::atomic<int>& AllocationsUntilFailure() {
    static std::atomic<int> count = -1;
    return count;
}

}  // namespace

namespace detail {

bool ShouldFailAllocation() {
    std::atomic<int>& count = AllocationsUntilFailure();
    int left = count.load();
    // Counts down to -1 and stays there; the allocation that takes it from 0 fails.
    while (left >= 0 && !count.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

}  // namespace detail

void FreeBlock::operator()(std::uint8_t* block) const { std::free(block); }

bool TryResizeBlock(GrowableBlock& block, std::size_t bytes) {
    if (detail::ShouldFailAllocation()) return false;
    void* grown = std::realloc(block.get(), std::max<std::size_t>(bytes, 1));
    if (!grown) return false;
    (void)block.release();
    block.reset(static_cast<std::uint8_t*>(grown));
    return true;
}

void FailAllocationAfter(int successes) { AllocationsUntilFailure() = successes; }

void ReleaseFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quellix
