#include "platform/Allocation.h"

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

}  // namespace quellix
