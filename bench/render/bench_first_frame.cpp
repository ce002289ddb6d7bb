// Start-up to the first frame on screen, as the program starts: each
// iteration is a fresh process (this binary again, in its child role), so
// nothing is warm but what the system keeps between runs (the files in the
// page cache, the GL driver's shader disk cache). Run it with
// MESA_SHADER_CACHE_DISABLE=true as well, for a start-up without that cache.
//
// The child builds the dialog as the program does, shows it, and at its
// first tick draws, waits for the frame's commands to complete and repaints
// the view at once, so that the frame is composed into the window. It then
// reports the time since its own main began; the parent times the whole,
// from spawning the process to that report.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestQuellixDlg.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kChildRole[] = "--first-frame-child";

// The main dialog that reports its first frame to `reportFd` and ends.
class FirstFrameDlg : public quellix::test::TestQuellixDlg {
public:
    FirstFrameDlg(int reportFd, Clock::time_point start) : m_reportFd(reportFd), m_start(start) {}

protected:
    void OnTimer(std::uintptr_t id) override {
        quellix::test::TestQuellixDlg::OnTimer(id);
        glFinish();
        m_GLContext.View()->repaint();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
        const std::string report = std::to_string(ms) + "\n";
        if (write(m_reportFd, report.data(), report.size()) < 0) std::_Exit(2);
        // Nothing after the first frame is measured: end without tearing down.
        std::_Exit(0);
    }

private:
    int m_reportFd;
    Clock::time_point m_start;
};

int RunChild(int argc, char** argv, int reportFd, Clock::time_point start) {
    CGLContext::PrepareProcess();
    QApplication application(argc, argv);
    FirstFrameDlg dlg(reportFd, start);
    dlg.DoModal();
    return 1;  // the dialog ended before its first tick
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    double inProcessMs = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        std::string fd = std::to_string(fds[1]);
        char self[] = "/proc/self/exe";
        char role[sizeof kChildRole];
        std::memcpy(role, kChildRole, sizeof kChildRole);
        char* args[] = {self, role, fd.data(), nullptr};
        const Clock::time_point spawned = Clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, self, nullptr, nullptr, args, environ) != 0) {
            state.SkipWithError("spawn");
            return;
        }
        close(fds[1]);
        char report[64] = {};
        const ssize_t got = read(fds[0], report, sizeof report - 1);
        const Clock::time_point reported = Clock::now();
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child reported no first frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(reported - spawned).count());
        inProcessMs += std::strtod(report, nullptr);
    }
    state.counters["from_main_ms"] =
        benchmark::Counter(inProcessMs, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::getenv("MESA_SHADER_CACHE_DISABLE") ? "shader cache disabled"
                                                            : "shader cache as configured");
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], kChildRole) == 0) {
        const Clock::time_point start = Clock::now();
        return RunChild(argc, argv, std::atoi(argv[2]), start);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
