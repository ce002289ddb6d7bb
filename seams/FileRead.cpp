/*
 * Keeps one process-wide replaceable read function behind a mutex. Callers get a copy, so they
 * read without holding the lock, and a later swap cannot change the function they already hold.
 */
#include "seams/FileRead.h"

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Loads may start on any thread: the replaceable target is guarded.
struct GuardedTarget {
    std::mutex mutex;
    PreadvFunction function;
};

GuardedTarget& Target() {
    static GuardedTarget target;
    return target;
}

ssize_t SystemPreadv(int fd, const iovec* iov, int count, std::uint64_t offset) {
    return ::preadv(fd, iov, count, static_cast<off_t>(offset));
}

}  // namespace

PreadvFunction CurrentPreadv() {
    GuardedTarget& current = Target();
    const std::lock_guard lock(current.mutex);
    // An empty function means nothing is installed, so SetPreadvTarget({}) brings the system call
    // back.
    if (current.function) return current.function;
    return SystemPreadv;
}

PreadvFunction SetPreadvTarget(PreadvFunction target) {
    GuardedTarget& current = Target();
    const std::lock_guard lock(current.mutex);
    return std::exchange(current.function, std::move(target));
}

}  // namespace quellix
