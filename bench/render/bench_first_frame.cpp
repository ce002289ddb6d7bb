// Start-up to the first frame on the screen, as a user meets it: from the
// exec of a fresh process until its view's area on the X screen (read back
// from the server) shows its first frame. Nothing is warm but what the
// system keeps between runs (files in the page cache, Mesa's shader disk
// cache); the _ShaderCacheDisabled variants start every process with
// MESA_SHADER_CACHE_DISABLE=true, a machine without that cache.
//
// The program: `quellix` without arguments, until its view shows the
// built-in photograph displaced. Two floors, each its own benchmark:
// floor_clearing_view, a minimal Qt program whose QOpenGLWidget (the size of
// the program's window) clears its view to one colour, until its window shows
// that colour (goal: at most 1.2 x); and floor_displacement_view, a minimal
// Qt program (the size of the program's view) that draws the built-in
// photograph (read from a BMP file of its bytes) through the program's shader
// and its pattern, until its window shows the photograph (goal: at most
// 1.1 x). 20 fresh processes each, alternating (the program first in even
// rounds, the floor first in odd ones); the time is the program's, and the
// line gives both medians, their ratio, and both medians to the window being
// viewable (the rest is from there to the frame).
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resources/Resources.h"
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

enum class Floor { Clearing, SameShader };

// The built-in picture as a BMP file (its packed bytes after a file header),
// for the same-shader floor; removed at the end of the run.
class BuiltInPictureFile {
public:
    BuiltInPictureFile()
        : m_path(std::filesystem::temp_directory_path() /
                 ("quellix-first-frame-" + std::to_string(::getpid()) + ".bmp")) {
        const auto dib = quellix::FindResource(IDB_DEFAULT_IMAGE, quellix::kBitmapResource);
        if (!dib || dib->size() < 4) std::abort();
        const std::uint32_t infoSize = std::uint32_t{(*dib)[0]} | std::uint32_t{(*dib)[1]} << 8 |
                                       std::uint32_t{(*dib)[2]} << 16 |
                                       std::uint32_t{(*dib)[3]} << 24;
        std::vector<std::uint8_t> file = {'B', 'M'};
        const auto put32 = [&](std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                file.push_back(static_cast<std::uint8_t>(value >> shift));
        };
        put32(static_cast<std::uint32_t>(14 + dib->size()));
        put32(0);
        put32(14 + infoSize);
        file.insert(file.end(), dib->begin(), dib->end());
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    ~BuiltInPictureFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    BuiltInPictureFile(const BuiltInPictureFile&) = delete;
    BuiltInPictureFile& operator=(const BuiltInPictureFile&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// `floor`: which floor runs, or none for the program.
std::optional<StartUpTimes> StartUp(XConnection& x, std::optional<Floor> floor,
                                    const std::vector<std::string>& env) {
    static const BuiltInPictureFile picture;
    const ScreenRect client = MainDialogClientSize();
    const ScreenRect view = MainDialogView(client);
    std::vector<std::string> arguments = {QUELLIX_BINARY};
    if (floor == Floor::Clearing) {
        arguments = {CLEARING_FLOOR_BINARY, std::to_string(client.width),
                     std::to_string(client.height)};
    } else if (floor == Floor::SameShader) {
        arguments = {SHADER_FLOOR_BINARY, picture.Path(), std::to_string(view.width),
                     std::to_string(view.height)};
    }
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
    if (floor != Floor::Clearing) photograph.emplace(width, height, grab.Stride(), WindowColour());
    const auto firstFrame = [&](Pixels pixels) {
        if (floor == Floor::Clearing) {
            return IsFlat(pixels, grab.Stride(), width, height, 51, 102, 153);
        }
        // The floor's first frame shows the photograph all but undisplaced
        // (under 1 in mean), though it does the same work: it is waited for
        // as the photograph.
        return floor ? photograph->ShowsIt(pixels) : photograph->ShowsDisplaced(pixels);
    };
    const auto shown = WaitForLook(grab, firstFrame, 30s, 500us);
    if (!shown) return std::nullopt;
    using Ms = std::chrono::duration<double, std::milli>;
    return StartUpTimes{Ms(mapped - start).count(), Ms(*shown - start).count()};
}

void StartUpToFirstFrame(benchmark::State& state, bool cacheDisabled, Floor kind) {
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
            const auto times = StartUp(x, isFloor ? std::optional(kind) : std::nullopt, env);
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
    state.SetLabel(std::string("time: quellix; floor: minimal QOpenGLWidget ") +
                   (kind == Floor::Clearing ? "clearing its view; "
                                            : "drawing the photograph through the same shader; ") +
                   (cacheDisabled ? "shader cache disabled" : "shader cache as configured"));
}
BENCHMARK_CAPTURE(StartUpToFirstFrame, ShaderCacheAsConfigured, false, Floor::Clearing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(StartUpToFirstFrame, ShaderCacheDisabled, true, Floor::Clearing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(StartUpToFirstFrame, SameShaderShaderCacheAsConfigured, false, Floor::SameShader)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(StartUpToFirstFrame, SameShaderShaderCacheDisabled, true, Floor::SameShader)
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
