#include "seams/Allocation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

void ZeroBytes(std::uint8_t* block, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + bytes) / page * page;
    // Heap memory is private and anonymous: pages dropped come back as zeros.
    if (last > first &&
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
        std::memset(block, 0, first - start);
        std::memset(reinterpret_cast<std::uint8_t*>(last), 0, start + bytes - last);
        return;
    }
    std::memset(block, 0, bytes);
}

void FailAllocationAfter(int successes) { AllocationsUntilFailure() = successes; }

void ReleaseFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quellix
