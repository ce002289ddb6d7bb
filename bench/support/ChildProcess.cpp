/*
 * Spawns a program and reaps it at most once. The constructor builds the child's environment and
 * argument arrays and stores the pid only when the spawn succeeds. WaitForEnd, Running and Kill do
 * nothing once m_reaped is set, because the kernel may give a reaped pid to an unrelated process.
 * The destructor goes through Kill, so a child already waited for gets no signal.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace quellix::bench {
namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment,
                           const ChildSetup& setup) {
    if (arguments.empty()) return;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = std::count(setup.removedEnvironment.begin(), setup.removedEnvironment.end(),
                                   NameOf(text)) > 0;
        // Names are compared without their values: with "A=2" as an extra, an inherited "A=1" is
        // dropped here and "A=2" is appended below.
        for (const std::string& extra : extraEnvironment) replaced |= NameOf(extra) == NameOf(text);
        if (!replaced) environment.push_back(text);
    }
    // Extras are not checked against removedEnvironment, so a name in both still reaches the
    // child.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into the strings of `environment`, which must not change until the
    // spawn.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.discardOutput)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

std::optional<ChildEnd> ChildProcess::WaitForEnd() {
    if (m_pid <= 0 || m_reaped) return std::nullopt;
    int status = 0;
    ChildEnd end;
    if (wait4(m_pid, &status, 0, &end.usage) != m_pid) return std::nullopt;
    m_reaped = true;
    end.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return end;
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_reaped) return false;
    int status = 0;
    // Polling reaps an ended child, after which WaitForEnd returns nothing and its usage can no
    // longer be had.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_reaped = true;
    return !m_reaped;
}

void ChildProcess::Kill() {
    if (m_pid <= 0 || m_reaped) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
}

}  // namespace quellix::bench
