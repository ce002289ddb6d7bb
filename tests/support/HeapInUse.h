// Bytes of heap the process has allocated and not yet freed, whoever
// allocated them (our code, Qt, the GL driver): glibc's count, or the
// sanitizer's when its allocator stands in for glibc's.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUELLIX_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLIX_SANITIZER_HEAP 1
#endif
#endif

#ifdef QUELLIX_SANITIZER_HEAP
// The sanitizer runtime's own count (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace quellix::test {

inline std::size_t HeapInUse() {
#ifdef QUELLIX_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    // Chunks in the arenas plus those mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace quellix::test
