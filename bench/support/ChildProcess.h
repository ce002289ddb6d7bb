// A program a benchmark starts and watches from outside. It ends with the
// object (killed and waited for), so that no run leaves a process behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quellix::bench {

class ChildProcess {
public:
    // Starts arguments[0] (a path) with `arguments`, in this process's
    // environment with `extraEnvironment` ("NAME=value") set over it.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // False once the process has ended.
    bool Running();
    // Ends it at once (nothing after what a benchmark measured is of interest).
    void Kill();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

}  // namespace quellix::bench
