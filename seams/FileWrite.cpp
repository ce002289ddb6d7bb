#include "seams/FileWrite.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Files may be written on any thread: the replaceable target is guarded.
struct GuardedTarget {
    std::mutex mutex;
    WriteFunction function;
};

GuardedTarget& Target() {
    static GuardedTarget target;
    return target;
}

ssize_t SystemWrite(int fd, const void* data, std::size_t count) {
    return ::write(fd, data, count);
}

}  // namespace

WriteFunction CurrentWrite() {
    GuardedTarget& current = Target();
    const std::lock_guard lock(current.mutex);
    if (current.function) return current.function;
    return SystemWrite;
}

WriteFunction SetWriteTarget(WriteFunction target) {
    GuardedTarget& current = Target();
    const std::lock_guard lock(current.mutex);
    return std::exchange(current.function, std::move(target));
}

}  // namespace quellix
