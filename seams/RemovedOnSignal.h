// Files that must not outlive the program: a temporary file being written is
// removed when SIGINT, SIGTERM or SIGHUP ends the process (Ctrl-C, a kill, a
// closed terminal), and the process then ends as that signal would have
// ended it. A signal the process ignores stays ignored; a handler of its own
// still runs, after the removal. SIGKILL cannot be caught: where the file
// system allows it, files are therefore written without a name until they
// are whole (see AtomicFile). Plain POSIX: no toolkit.
#pragma once

#include <filesystem>

namespace quellix {

// For as long as it lives, `path` is removed should one of those signals end
// the process. Any thread may make one; at most kMaxRemovedOnSignal at once
// (later ones are not watched: the file is then only removed by its writer).
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::filesystem::path& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int m_slot = -1;
};

inline constexpr int kMaxRemovedOnSignal = 32;

}  // namespace quellix
