// Stand-ins for the write that files are made with: a disk that fills up
// after some bytes, writes that take one byte at a time, interruptions. Each
// writes the bytes it takes to the real file, and the stub restores the
// system's write when it goes out of scope.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "seams/FileWrite.h"

namespace quellix::test {

class WriteStub {
public:
    explicit WriteStub(WriteFunction write) : m_previous(SetWriteTarget(std::move(write))) {}
    ~WriteStub() { SetWriteTarget(std::move(m_previous)); }
    WriteStub(const WriteStub&) = delete;
    WriteStub& operator=(const WriteStub&) = delete;

private:
    WriteFunction m_previous;
};

// Takes `room` bytes in all, then fails every write with `error`.
inline WriteFunction FailingAfter(std::size_t room, int error = ENOSPC) {
    auto left = std::make_shared<std::size_t>(room);
    return [left, error](int fd, const void* data, std::size_t count) -> ssize_t {
        if (*left == 0) {
            errno = error;
            return -1;
        }
        const ssize_t written = ::write(fd, data, std::min(count, *left));
        if (written > 0) *left -= static_cast<std::size_t>(written);
        return written;
    };
}

// Takes one byte a call; with `interrupted`, every other call is
// interrupted by a signal before it takes anything.
inline WriteFunction OneByteAtATime(bool interrupted = false) {
    auto calls = std::make_shared<std::size_t>(0);
    return [calls, interrupted](int fd, const void* data, std::size_t count) -> ssize_t {
        if (interrupted && (*calls)++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(count, 1));
    };
}

// Writes wait at a gate until the test opens it: a save that takes its time.
class WriteGate {
public:
    WriteGate()
        : m_state(std::make_shared<State>()),
          m_stub([state = m_state](int fd, const void* data, std::size_t count) -> ssize_t {
              std::unique_lock lock(state->mutex);
              ++state->waiting;
              state->changed.wait(lock, [&] { return state->open; });
              --state->waiting;
              lock.unlock();
              return ::write(fd, data, count);
          }) {}
    ~WriteGate() { Open(); }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    void Open() {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    int Waiting() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
    };
    std::shared_ptr<State> m_state;
    WriteStub m_stub;
};

}  // namespace quellix::test
