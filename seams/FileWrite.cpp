/*
 * Holds the process's replaceable write and open functions in one static, guarded by one mutex.
 * The Current functions return copies, so the lock covers the copying alone and is not held while
 * a file is opened or written. The Set functions swap in a new target and hand back the old one,
 * which can be passed in again to undo the change.
 */
#include "seams/FileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Files may be written on any thread: the replaceable targets are guarded.
struct GuardedTargets {
    std::mutex mutex;
    WriteFunction write;
    OpenFunction open;
};

GuardedTargets& Targets() {
    static GuardedTargets targets;
    return targets;
}

ssize_t SystemWrite(int fd, const void* data, std::size_t count) {
    return ::write(fd, data, count);
}

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

WriteFunction CurrentWrite() {
    GuardedTargets& current = Targets();
    const std::lock_guard lock(current.mutex);
    // Empty stands for the system's write, here as in what SetWriteTarget returns.
    if (current.write) return current.write;
    return SystemWrite;
}

OpenFunction CurrentOpen() {
    GuardedTargets& current = Targets();
    const std::lock_guard lock(current.mutex);
    if (current.open) return current.open;
    return SystemOpen;
}

WriteFunction SetWriteTarget(WriteFunction target) {
    GuardedTargets& current = Targets();
    const std::lock_guard lock(current.mutex);
    return std::exchange(current.write, std::move(target));
}

OpenFunction SetOpenTarget(OpenFunction target) {
    GuardedTargets& current = Targets();
    const std::lock_guard lock(current.mutex);
    return std::exchange(current.open, std::move(target));
}

}  // namespace quellix
