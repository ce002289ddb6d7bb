// The one system call a picture load reads a file's bytes with, replaceable by
// tests: a read that is slow, that returns a little at a time, or that never
// returns at all can then be made from an ordinary file.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quellix {

// Reads at `offset` of the open file `fd` into the `count` buffers of `iov`,
// one after the other, as preadv(2) does: the number of bytes read, 0 at the
// end of the file, or -1 with errno set.
using PreadvFunction =
    std::function<ssize_t(int fd, const iovec* iov, int count, std::uint64_t offset)>;

// What loads read with now: the system's preadv unless a test replaced it. A
// load takes its copy when it starts, so a later replacement never reaches a
// read already under way on another thread.
PreadvFunction CurrentPreadv();

// Test seam: replaces the function and returns the previous one (empty: the
// system's). An empty function restores the system's.
PreadvFunction SetPreadvTarget(PreadvFunction target);

}  // namespace quellix
