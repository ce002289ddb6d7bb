// Start-up to the first frame on the screen, as a user meets it: from the
// exec of a fresh process until its view's area on the X screen (read back
// from the server) shows its first frame. Nothing is warm but what the
// system keeps between runs (files in the page cache, Mesa's shader disk
// cache); the _ShaderCacheDisabled variant starts every process with
// MESA_SHADER_CACHE_DISABLE=true, a machine without that cache.
//
// The program: `quellix` without arguments, until its view shows the
// built-in photograph displaced. The floor: floor_clearing_view, a minimal Qt
// program whose QOpenGLWidget (the size of the program's window) clears its
// view to one colour, until its window shows that colour. 20 fresh processes
// each, alternating (the program first in even rounds, the floor first in
// odd ones); the time is the program's, and the line gives both medians,
// their ratio, and both medians to the window being viewable (the rest is
// from there to the frame). Goal: at most 1.2 x.
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/MainDialogGeometry.h"
#include "support/OwnXServer.h"
#include "support/Percentile.h"
#include "support/ScreenLooks.h"
#include "support/XWindows.h"

namespace {

using namespace quellix::bench;
using namespace std::chrono_literals;

struct StartUpTimes {
    double windowMs = 0;  // from the exec to the window being viewable
    double frameMs = 0;   // from the exec to the first frame on the screen
};

std::optional<StartUpTimes> StartUp(XConnection& x, bool floor,
                                    const std::vector<std::string>& env) {
    const ScreenRect client = MainDialogClientSize();
    const std::vector<std::string> arguments =
        floor ? std::vector<std::string>{FLOOR_BINARY, std::to_string(client.width),
                                         std::to_string(client.height)}
              : std::vector<std::string>{QUELLIX_BINARY};
    const Clock::time_point start = Clock::now();
    ChildProcess program(arguments, env);
    const auto window = WaitForWindowOf(x, program.Pid(), 30s, floor ? "" : "Quellix");
    if (!window) return std::nullopt;
    const Clock::time_point mapped = Clock::now();
    ScreenGrab grab(x, floor ? window->area : MainDialogView(window->area));
    if (!grab.Valid()) return std::nullopt;
    const int width = grab.Area().width;
    const int height = grab.Area().height;
    std::optional<PhotographOnScreen> photograph;
    if (!floor) photograph.emplace(width, height, grab.Stride(), WindowColour());
    const auto firstFrame = [&](Pixels pixels) {
        return floor ? IsFlat(pixels, grab.Stride(), width, height, 51, 102, 153)
                     : photograph->ShowsDisplaced(pixels);
    };
    const auto shown = WaitForLook(grab, firstFrame, 30s, 500us);
    if (!shown) return std::nullopt;
    using Ms = std::chrono::duration<double, std::milli>;
    return StartUpTimes{Ms(mapped - start).count(), Ms(*shown - start).count()};
}

void StartUpToFirstFrame(benchmark::State& state, bool cacheDisabled) {
    XConnection x;
    if (!x.Valid()) return state.SkipWithError("no X server");
    std::vector<std::string> env;
    if (cacheDisabled) env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    std::vector<double> program;
    std::vector<double> floor;
    std::vector<double> programWindow;
    std::vector<double> floorWindow;
    for (auto _ : state) {
        const bool floorFirst = program.size() % 2 == 1;
        for (const bool isFloor : {floorFirst, !floorFirst}) {
            const auto times = StartUp(x, isFloor, env);
            if (!times) return state.SkipWithError("no first frame seen");
            (isFloor ? floor : program).push_back(times->frameMs);
            (isFloor ? floorWindow : programWindow).push_back(times->windowMs);
            // The server forgets the last window before the next process starts.
            std::this_thread::sleep_for(100ms);
        }
        state.SetIterationTime(program.back() / 1000);
    }
    const double programMedian = Percentile(program, 0.5);
    const double floorMedian = Percentile(floor, 0.5);
    state.counters["quellix_median_ms"] = programMedian;
    state.counters["floor_median_ms"] = floorMedian;
    state.counters["median_x_floor"] = programMedian / floorMedian;
    // Where the time goes: up to the window, and from there to the frame.
    state.counters["quellix_window_ms"] = Percentile(programWindow, 0.5);
    state.counters["floor_window_ms"] = Percentile(floorWindow, 0.5);
    state.SetLabel(std::string("time: quellix; floor: minimal QOpenGLWidget clearing its view; ") +
                   (cacheDisabled ? "shader cache disabled" : "shader cache as configured"));
}
BENCHMARK_CAPTURE(StartUpToFirstFrame, ShaderCacheAsConfigured, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(StartUpToFirstFrame, ShaderCacheDisabled, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
