// What a running process costs the machine, as the kernel counts it
// (/proc/PID/stat and /proc/PID/task/*/status): CPU time of all its threads,
// and its wake-ups, the context switches of every thread, those it asked for
// (it waited) and those it did not (it was preempted).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::bench {

struct ThreadUsage {
    pid_t tid = 0;
    std::string name;
    std::uint64_t switches = 0;  // voluntary + involuntary
};

struct ProcessUsage {
    double cpuSeconds = 0;       // user + system, all threads, those ended included
    std::uint64_t switches = 0;  // summed over the threads alive now
    std::vector<ThreadUsage> threads;
};

// Nothing when the process is gone.
std::optional<ProcessUsage> ReadProcessUsage(pid_t pid);

// Per thread alive at both readings, its switches from `before` to `after`,
// most first.
std::vector<ThreadUsage> SwitchesBetween(const ProcessUsage& before, const ProcessUsage& after);

}  // namespace quellix::bench
