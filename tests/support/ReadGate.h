// Slow and stuck file systems made from ordinary files, through the read
// seam: reads of the files a test names wait at a gate until the test lets
// them through, a given number at a time or all at once, or never.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "seams/FileRead.h"

namespace quellix::test {

// Puts `target` in place of the system's pread for as long as it lives.
class PreadStub {
public:
    explicit PreadStub(PreadvFunction target) : m_previous(SetPreadvTarget(std::move(target))) {}
    ~PreadStub() { SetPreadvTarget(std::move(m_previous)); }
    PreadStub(const PreadStub&) = delete;
    PreadStub& operator=(const PreadStub&) = delete;

private:
    PreadvFunction m_previous;
};

inline ssize_t SystemPreadv(int fd, const iovec* iov, int count, std::uint64_t offset) {
    return ::preadv(fd, iov, count, static_cast<off_t>(offset));
}

// The name of the file open as `fd`.
inline std::string FileNameOf(int fd) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.filename().string();
}

// While it lives, reads past the headers (offset > 0) of files whose names
// begin with `prefix` wait until the test lets them through; other files
// read as usual. The gate's state belongs to every read that uses it, so a
// read still waiting when the test ends has nothing dangling: on destruction
// the gate opens, unless the test wants the waiting read stuck for good.
class ReadGate {
public:
    explicit ReadGate(std::string prefix)
        : m_state(std::make_shared<State>()),
          m_stub([state = m_state, prefix = std::move(prefix)](int fd, const iovec* iov, int count,
                                                               std::uint64_t offset) {
              if (offset > 0 && FileNameOf(fd).rfind(prefix, 0) == 0) state->Pass();
              return SystemPreadv(fd, iov, count, offset);
          }) {}
    ~ReadGate() {
        if (!m_stuckForGood) Open();
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    // Lets `reads` more reads through.
    void Allow(int reads) {
        const std::lock_guard lock(m_state->mutex);
        m_state->allowed += reads;
        m_state->changed.notify_all();
    }
    // Lets every read through from now on.
    void Open() { Allow(INT_MAX / 2); }
    // The reads waiting now never return, not even after the test.
    void StuckForGood() { m_stuckForGood = true; }

    // How many reads are waiting at the gate.
    int Waiting() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }

    // Waits until every reading thread that took this gate's reader has let
    // go of it: a thread holds its copy until it has ended. False if one still
    // holds it after `timeoutMs`.
    bool WaitUntilTheReadsHaveEnded(int timeoutMs = 20000) const {
        // Held by the gate itself and by the seam: no reading thread holds it then.
        constexpr long kHeldWhenIdle = 2;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_state.use_count() > kHeldWhenIdle) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
        int waiting = 0;

        void Pass() {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.wait(lock, [this] { return allowed > 0; });
            --allowed;
            --waiting;
        }
    };

    std::shared_ptr<State> m_state;
    PreadStub m_stub;
    bool m_stuckForGood = false;
};

}  // namespace quellix::test
