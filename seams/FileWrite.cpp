#include "seams/FileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Files may be written on any thread: the replaceable targets are guarded.
std::mutex g_mutex;
WriteFunction g_write;
OpenFunction g_open;

ssize_t SystemWrite(int fd, const void* data, std::size_t count) {
    return ::write(fd, data, count);
}

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

WriteFunction CurrentWrite() {
    const std::lock_guard lock(g_mutex);
    if (g_write) return g_write;
    return SystemWrite;
}

OpenFunction CurrentOpen() {
    const std::lock_guard lock(g_mutex);
    if (g_open) return g_open;
    return SystemOpen;
}

WriteFunction SetWriteTarget(WriteFunction target) {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_write, std::move(target));
}

OpenFunction SetOpenTarget(OpenFunction target) {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_open, std::move(target));
}

}  // namespace quellix
