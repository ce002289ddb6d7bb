// What the real program costs the machine while nobody uses it: `quellix`
// started as a user starts it, on the built-in picture and on a 4096 x 4096
// BMP file (`quellix FILE`), then left alone for 30 s once its window is up
// and its first frames are on the screen (the view shows the picture and has
// not changed for a second). Counted by the kernel for all of its threads:
// CPU seconds (user + system) per wall second, and wake-ups per second (the
// voluntary and involuntary context switches summed over the threads). The
// floor is 0 for both: a window that nothing changes needs no work. Goals: at
// most 0.01 CPU s/s and 70 wake-ups/s.
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
//   bench_idle [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/BmpWriter.h"
#include "support/ChildProcess.h"
#include "support/DetailedBmp.h"
#include "support/MainDialogGeometry.h"
#include "support/OwnXServer.h"
#include "support/ProcessUsage.h"
#include "support/ScreenLooks.h"
#include "support/XWindows.h"

namespace {

using namespace quellix::bench;
using namespace std::chrono_literals;

constexpr auto kIdle = 30s;

void Idle(benchmark::State& state, std::int32_t side) {
    quellix::test::TempDir files;
    std::vector<std::string> arguments = {QUELLIX_BINARY};
    if (side > 0) {
        const auto file = files.path() / (std::to_string(side) + ".bmp");
        if (!WriteDetailedBmp(file, side, side)) return state.SkipWithError("cannot write the BMP");
        arguments.push_back(file.string());
    }
    XConnection x;
    if (!x.Valid()) return state.SkipWithError("no X server");
    for (auto _ : state) {
        ChildProcess program(arguments);
        const auto window = WaitForWindowOf(x, program.Pid(), 60s, "Quellix");
        if (!window) return state.SkipWithError("no window");
        ScreenGrab grab(x, MainDialogView(window->area));
        if (!grab.Valid()) return state.SkipWithError("cannot read the screen");
        const PhotographOnScreen photograph(grab.Area().width, grab.Area().height, grab.Stride(),
                                            WindowColour());
        // The built-in picture, or the file's (not the photograph) once it is in.
        const auto shown = [&](Pixels pixels) {
            return side > 0 ? !photograph.ShowsIt(pixels) &&
                                  HasColours(pixels, grab.Stride(), grab.Area().width,
                                             grab.Area().height)
                            : photograph.ShowsDisplaced(pixels);
        };
        if (!WaitUntilSteady(grab, shown, 1s, 120s))
            return state.SkipWithError("the view never showed the picture steadily");

        const auto before = ReadProcessUsage(program.Pid());
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(kIdle);
        const auto after = ReadProcessUsage(program.Pid());
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (!before || !after) return state.SkipWithError("the program ended");
        state.SetIterationTime(wall);
        state.counters["cpu_s_per_s"] = (after->cpuSeconds - before->cpuSeconds) / wall;
        state.counters["wakeups_per_s"] =
            static_cast<double>(after->switches - before->switches) / wall;
        state.counters["threads"] = static_cast<double>(after->threads.size());
        // Who wakes: the threads that switched at all, the main thread named so.
        std::string busiest;
        for (const ThreadUsage& thread : SwitchesBetween(*before, *after)) {
            if (thread.switches == 0) break;
            char text[96];
            std::snprintf(text, sizeof text, "%s%s %.1f/s", busiest.empty() ? "" : ", ",
                          thread.tid == program.Pid() ? "main thread" : thread.name.c_str(),
                          static_cast<double>(thread.switches) / wall);
            busiest += text;
        }
        state.SetLabel("floor 0 (goals <= 0.01 CPU s/s, <= 70 wake-ups/s); wake-ups: " +
                       (busiest.empty() ? "none" : busiest));
    }
}
BENCHMARK_CAPTURE(Idle, BuiltInPicture, 0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Idle, File4096x4096, 4096)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const auto server = OwnXServer::StartUnlessGiven();
    // The dialog font's metrics say where the view lies.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
