// The system calls files are written with, replaceable by tests: a disk that
// fills up after some bytes, a write that takes a byte at a time or one
// interrupted by a signal, a file system that cannot make unnamed files can
// then be made on an ordinary one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace quellix {

// Writes up to `count` bytes of `data` to the open file `fd`, as write(2)
// does: the number of bytes written, or -1 with errno set.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t count)>;

// Opens `path` as open(2) does with `flags` and `mode`: the descriptor, or -1
// with errno set. Files to be written are opened with it.
using OpenFunction = std::function<int(const char* path, int flags, mode_t mode)>;

// What files are written with now: the system's write unless a test replaced
// it. A writer takes its copy when it starts, so a later replacement never
// reaches a file already being written on another thread.
WriteFunction CurrentWrite();
OpenFunction CurrentOpen();

// Test seam: replaces the function and returns the previous one (empty: the
// system's). An empty function restores the system's.
WriteFunction SetWriteTarget(WriteFunction target);
OpenFunction SetOpenTarget(OpenFunction target);

}  // namespace quellix
