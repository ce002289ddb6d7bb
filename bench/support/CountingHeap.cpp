// Replaces the global operator new and delete of the binary it is linked
// into with counting ones (see CountingHeap.h).
#include "support/CountingHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Blocks from new (std::nothrow) are counted too; malloc's are not.
namespace {

// Atomic, so that work spread over threads is counted too.
struct Heap {
    std::atomic<std::size_t> current{0};
    std::atomic<std::size_t> peak{0};
};
Heap g_heap;

constexpr std::size_t kPrefix = alignof(std::max_align_t);  // keeps blocks aligned

// Kept out of line: inlined into operator delete, GCC would see free() meet
// memory from operator new and warn about a mismatch that is not one.
[[gnu::noinline]] void* CountedAllocate(std::size_t n) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(n + kPrefix));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = n;
    const std::size_t now = g_heap.current += n;
    std::size_t peak = g_heap.peak;
    while (now > peak && !g_heap.peak.compare_exchange_weak(peak, now)) {
    }
    return block + kPrefix;
}

[[gnu::noinline]] void CountedFree(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - kPrefix;
    g_heap.current -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = CountedAllocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = CountedAllocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAllocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAllocate(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace quellix::bench {

std::size_t LiveHeapBytes() { return g_heap.current; }
void ResetPeak() { g_heap.peak = g_heap.current.load(); }
std::size_t PeakHeapBytes() { return g_heap.peak; }

}  // namespace quellix::bench
