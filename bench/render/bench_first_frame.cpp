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
//
// The baseline is the least a Qt program of ours needs for the same: a
// QOpenGLWidget of the dialog's size that clears its view, timed to its first
// frame composed into the window (frameSwapped), in a fresh process too.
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
constexpr char kMinimalChildRole[] = "--minimal-first-frame-child";

void Report(int reportFd, Clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string report = std::to_string(ms) + "\n";
    if (write(reportFd, report.data(), report.size()) < 0) std::_Exit(2);
    // Nothing after the first frame is measured: end without tearing down.
    std::_Exit(0);
}

// A view that only clears itself.
class ClearingView : public QOpenGLWidget {
protected:
    void paintGL() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

int RunMinimalChild(int argc, char** argv, int reportFd, Clock::time_point start) {
    QApplication application(argc, argv);
    ClearingView view;
    // The main dialog's size in the fonts of these machines.
    view.resize(945, 515);
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] {
        glFinish();
        Report(reportFd, start);
    });
    view.show();
    application.exec();
    return 1;  // ended before its first frame
}

// The main dialog that reports its first frame to `reportFd` and ends.
class FirstFrameDlg : public quellix::test::TestQuellixDlg {
public:
    FirstFrameDlg(int reportFd, Clock::time_point start) : m_reportFd(reportFd), m_start(start) {}

protected:
    void OnTimer(std::uintptr_t id) override {
        quellix::test::TestQuellixDlg::OnTimer(id);
        glFinish();
        m_GLContext.View()->repaint();
        Report(m_reportFd, m_start);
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

void StartUpToFirstFrame(benchmark::State& state, const char* childRole) {
    double inProcessMs = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        std::string fd = std::to_string(fds[1]);
        char self[] = "/proc/self/exe";
        std::string role = childRole;
        char* args[] = {self, role.data(), fd.data(), nullptr};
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
BENCHMARK_CAPTURE(StartUpToFirstFrame, Quellix, kChildRole)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(StartUpToFirstFrame, MinimalQtGLWidget, kMinimalChildRole)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], kChildRole) == 0) {
        const Clock::time_point start = Clock::now();
        return RunChild(argc, argv, std::atoi(argv[2]), start);
    }
    if (argc >= 3 && std::strcmp(argv[1], kMinimalChildRole) == 0) {
        const Clock::time_point start = Clock::now();
        return RunMinimalChild(argc, argv, std::atoi(argv[2]), start);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
