// A program a benchmark starts and watches from outside. It ends with the
// object (killed and waited for), so that no run leaves a process behind.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quellix::bench {

// How a child is started beyond its arguments and added environment.
struct ChildSetup {
    std::vector<std::string> removedEnvironment;  // names left out of its environment
    bool discardOutput = false;                   // its standard output to /dev/null
};

// How a child ended, from the kernel's own accounting.
struct ChildEnd {
    bool succeeded = false;  // exited with status 0
    rusage usage{};          // all its threads' CPU time, its peak resident size
};

class ChildProcess {
public:
    // Starts arguments[0] (a path) with `arguments`, in this process's
    // environment with `extraEnvironment` ("NAME=value") set over it.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment = {},
                          const ChildSetup& setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // False once the process has ended.
    bool Running();
    // Ends it at once (nothing after what a benchmark measured is of interest).
    void Kill();
    // Waits for it to end by itself; empty when it was not started or was reaped already.
    std::optional<ChildEnd> WaitForEnd();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

}  // namespace quellix::bench
