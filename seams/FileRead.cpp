#include "seams/FileRead.h"

#include <mutex>
#include <utility>

namespace quellix {
namespace {

// Loads may start on any thread: the replaceable target is guarded.
std::mutex g_mutex;
PreadvFunction g_target;

ssize_t SystemPreadv(int fd, const iovec* iov, int count, std::uint64_t offset) {
    return ::preadv(fd, iov, count, static_cast<off_t>(offset));
}

}  // namespace

PreadvFunction CurrentPreadv() {
    const std::lock_guard lock(g_mutex);
    if (g_target) return g_target;
    return SystemPreadv;
}

PreadvFunction SetPreadvTarget(PreadvFunction target) {
    const std::lock_guard lock(g_mutex);
    return std::exchange(g_target, std::move(target));
}

}  // namespace quellix
