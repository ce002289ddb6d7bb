#include "seams/FileWrite.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Files may be written on any thread: the replaceable target is guarded.
std::mutex g_mutex;
WriteFunction g_target;

ssize_t SystemWrite(int fd, const void* data, std::size_t count) {
    return ::write(fd, data, count);
}

}  // namespace

WriteFunction CurrentWrite() {
    const std::lock_guard lock(g_mutex);
    if (g_target) return g_target;
    return SystemWrite;
}

WriteFunction SetWriteTarget(WriteFunction target) {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_target, std::move(target));
}

}  // namespace quellix
