// Under LeakSanitizer, allocations that system libraries make while the
// toolkit starts (GL driver probing, font caches) and hold until exit are no
// leaks of ours; the driver is unloaded before the check, so they cannot be
// told apart by name. This scope leaves them out of the leak check. Without
// the sanitizer it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUELLIX_LEAK_CHECKING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLIX_LEAK_CHECKING 1
#endif
#endif

#ifdef QUELLIX_LEAK_CHECKING
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace quellix {

// A guard: its variables are meant to go unused.
class [[gnu::unused]] SystemAllocationScope {
public:
#ifdef QUELLIX_LEAK_CHECKING
    SystemAllocationScope() {
        // Keeps Mesa's software driver loaded until exit, so that what it
        // holds at exit is reported under its name (and suppressed by it).
        for (const char* driver :
             {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
            if (dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) break;
        }
        __lsan_disable();
    }
    ~SystemAllocationScope() { __lsan_enable(); }
#else
    SystemAllocationScope() = default;
#endif
    SystemAllocationScope(const SystemAllocationScope&) = delete;
    SystemAllocationScope& operator=(const SystemAllocationScope&) = delete;
};

}  // namespace quellix
