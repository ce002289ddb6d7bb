// The one system call a picture load reads a file's bytes with, replaceable by
// tests: a read that is slow, that returns a little at a time, or that never
// returns at all can then be made from an ordinary file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quellix {

// Reads up to `count` bytes at `offset` of the open file `fd`, as pread(2)
// does: the count read, 0 at the end of the file, or -1 with errno set.
using PreadFunction =
    std::function<ssize_t(int fd, void* buffer, std::size_t count, std::uint64_t offset)>;

// What loads read with now: the system's pread unless a test replaced it. A
// load takes its copy when it starts, so a later replacement never reaches a
// read already under way on another thread.
PreadFunction CurrentPread();

// Test seam: replaces the function and returns the previous one (empty: the
// system's). An empty function restores the system's.
PreadFunction SetPreadTarget(PreadFunction target);

}  // namespace quellix
