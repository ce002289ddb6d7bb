#include "seams/Allocation.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quellix {
namespace {

// Single UI thread: no synchronisation needed.
int g_allocationsUntilFailure = -1;

}  // namespace

namespace detail {

bool ShouldFailAllocation() {
    if (g_allocationsUntilFailure < 0) return false;
    if (g_allocationsUntilFailure-- == 0) return true;
    return false;
}

}  // namespace detail

void FailAllocationAfter(int successes) { g_allocationsUntilFailure = successes; }

void ReleaseFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quellix
