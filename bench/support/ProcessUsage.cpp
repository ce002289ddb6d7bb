/*
 * Reads a process's CPU time and its threads' context switches from the text files under /proc,
 * and compares two such readings. ReadProcessUsage takes the CPU time first and then walks the
 * task directory, so the two do not belong to exactly the same instant. SwitchesBetween matches
 * threads by tid and subtracts unsigned counts, so `before` must be the earlier reading.
 */
#include "support/ProcessUsage.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quellix::bench {
namespace {

std::optional<std::string> ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint64_t FieldOf(const std::string& status, const std::string& name) {
    // At a line's start: "voluntary_..." is also the end of "nonvoluntary_...".
    const std::string key = "\n" + name + ":";
    const std::size_t at = status.find(key);
    // A field that is not there counts as 0; otherwise stoull skips the blanks after the colon and
    // stops at the line's end.
    if (at == std::string::npos) return 0;
    return std::stoull(status.substr(at + key.size()));
}

}  // namespace

std::optional<ProcessUsage> ReadProcessUsage(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    const auto stat = ReadText(proc / "stat");
    if (!stat) return std::nullopt;
    // The name in parentheses may hold spaces; fields 3 on follow the last ')'.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skipping the ')' and the space after it makes values[0] field 3, so field n is values[n -
    // 3]: utime, field 14, is values[11].
    std::istringstream fields(stat->substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 13) return std::nullopt;
    ProcessUsage usage;
    // utime and stime are fields 14 and 15, in clock ticks.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    usage.cpuSeconds =
        static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) / ticks;
    std::error_code error;
    // With the error code, a task directory that cannot be opened yields no threads instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", error)) {
        const auto status = ReadText(task.path() / "status");
        if (!status) continue;  // ended meanwhile
        ThreadUsage thread;
        thread.tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        thread.name = ReadText(task.path() / "comm").value_or("");
        if (!thread.name.empty() && thread.name.back() == '\n') thread.name.pop_back();
        thread.switches = FieldOf(*status, "voluntary_ctxt_switches") +
                          FieldOf(*status, "nonvoluntary_ctxt_switches");
        usage.switches += thread.switches;
        usage.threads.push_back(thread);
    }
    return usage;
}

std::vector<ThreadUsage> SwitchesBetween(const ProcessUsage& before, const ProcessUsage& after) {
    std::vector<ThreadUsage> delta;
    for (const ThreadUsage& thread : after.threads) {
        const auto was = std::find_if(before.threads.begin(), before.threads.end(),
                                      [&](const ThreadUsage& t) { return t.tid == thread.tid; });
        // A thread started since `before` has no count to subtract and is left out, as is one that
        // ended, since only `after` is walked.
        if (was == before.threads.end()) continue;
        delta.push_back({thread.tid, thread.name, thread.switches - was->switches});
    }
    std::sort(delta.begin(), delta.end(),
              [](const ThreadUsage& a, const ThreadUsage& b) { return a.switches > b.switches; });
    return delta;
}

}  // namespace quellix::bench
