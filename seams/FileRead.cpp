#include "seams/FileRead.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Loads may start on any thread: the replaceable target is guarded.
std::mutex g_mutex;
PreadFunction g_target;

ssize_t SystemPread(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

}  // namespace

PreadFunction CurrentPread() {
    const std::lock_guard lock(g_mutex);
    if (g_target) return g_target;
    return SystemPread;
}

PreadFunction SetPreadTarget(PreadFunction target) {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_target, std::move(target));
}

}  // namespace quellix
