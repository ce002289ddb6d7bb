// Replaces malloc and its kin in the binary it is linked into with counting
// ones, for benchmarks of code whose memory comes from C libraries (libjpeg,
// libpng, libwebp allocate with malloc, which CountingHeap.cpp does not
// see); operator new reaches malloc too, so everything is counted. Offers
// the same functions as CountingHeap.cpp (CountingHeap.h): link one of the
// two. Sizes are what glibc reports usable, so a block counts the same when
// it comes and when it goes.
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "support/CountingHeap.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void* Counted(void* p) {
    if (p == nullptr) return p;
    const std::size_t now = g_current += malloc_usable_size(p);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Uncount(void* p) {
    if (p != nullptr) g_current -= malloc_usable_size(p);
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) { return Counted(__libc_malloc(n)); }
void* calloc(std::size_t count, std::size_t n) { return Counted(__libc_calloc(count, n)); }
void free(void* p) {
    Uncount(p);
    __libc_free(p);
}
void* realloc(void* p, std::size_t n) {
    if (p == nullptr) return malloc(n);
    const std::size_t old = malloc_usable_size(p);
    void* moved = __libc_realloc(p, n);
    if (moved == nullptr && n > 0) return nullptr;  // p still holds its block
    g_current -= old;
    return Counted(moved);
}
void* memalign(std::size_t alignment, std::size_t n) {
    return Counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace quellix::bench {

std::size_t LiveHeapBytes() { return g_current; }
void ResetPeak() { g_peak = g_current.load(); }
std::size_t PeakHeapBytes() { return g_peak; }

}  // namespace quellix::bench
