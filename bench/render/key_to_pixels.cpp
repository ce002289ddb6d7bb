// Key press to new pixels on the screen, as a user meets it: the real
// `quellix FILE` process, keys through the X server's input path (XTEST) to
// its window, the view's area read back from the X server (MIT-SHM on the
// root window) until it changes.
//
// For each picture size (700 x 485, 1920 x 1080, 4096 x 4096, 8000 x 8000 by
// default; fine-detail BMP files written for the run), the program is
// started on the file, its view waited for until it shows the picture
// steadily, and the slider focused with Tab as a user would. Each step waits
// a random 20 to 40 ms (so that presses fall at every phase of the 16 ms
// tick), reads the view, presses Page Up or Page Down (levels 50 and 70
// alternate, so every step changes the texels) and reads the view every
// quarter of a millisecond until it differs; the time from the press to the
// read that saw the change is the step's. p50 and p90 over the steps.
//
// The floor, measured the same way in the same run just before each size's
// program: floor_displacement_view, a minimal Qt program whose QOpenGLWidget
// draws the same shader from a picture and a displacement texture of that
// size and, on each key press, fills the pattern at the new level with
// NoiseRowFiller into the texture and repaints once. The program's line
// says how many times the floor's p50 and p90 it took. Goals: at most 1.5 x
// the floor at 700 x 485 and 1920 x 1080, at most 2 x at 4096 x 4096.
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
//   key_to_pixels [--steps=N] [WIDTHxHEIGHT ...] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/BmpWriter.h"
#include "support/ChildProcess.h"
#include "support/DetailedBmp.h"
#include "support/MainDialogGeometry.h"
#include "support/OwnXServer.h"
#include "support/Percentile.h"
#include "support/ScreenLooks.h"
#include "support/XKeyboard.h"
#include "support/XWindows.h"

namespace {

using namespace quellix::bench;
using namespace std::chrono_literals;

struct Size {
    std::int32_t width;
    std::int32_t height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

struct Percentiles {
    double p50 = 0;
    double p90 = 0;
};

// The files of the run, and the floor's figures for the program's lines.
quellix::test::TempDir* g_files = nullptr;
std::map<std::string, Percentiles> g_floors;

std::string PictureFile(const Size& size) {
    const auto path = g_files->path() / (size.Name() + ".bmp");
    if (!std::filesystem::exists(path)) WriteDetailedBmp(path, size.width, size.height);
    return path.string();
}

void KeyToPixels(benchmark::State& state, Size size, bool floor) {
    XConnection x;
    if (!x.Valid() || !CanFakeKeys(x)) return state.SkipWithError("no X server with XTEST");
    const std::string file = PictureFile(size);
    const ScreenRect dialogView = MainDialogView(MainDialogClientSize());
    const std::vector<std::string> arguments =
        floor ? std::vector<std::string>{FLOOR_BINARY, file, std::to_string(dialogView.width),
                                         std::to_string(dialogView.height)}
              : std::vector<std::string>{QUELLIX_BINARY, file};
    ChildProcess program(arguments);
    const auto window = WaitForWindowOf(x, program.Pid(), 60s, floor ? "" : "Quellix");
    if (!window) return state.SkipWithError("no window");
    ScreenGrab grab(x, floor ? window->area : MainDialogView(window->area));
    if (!grab.Valid()) return state.SkipWithError("cannot read the screen");
    const int width = grab.Area().width;
    const int height = grab.Area().height;
    const PhotographOnScreen photograph(width, height, grab.Stride());
    // The file's picture, not the built-in one the program shows first.
    const auto showsFile = [&](Pixels pixels) {
        return !photograph.ShowsIt(pixels) && HasColours(pixels, grab.Stride(), width, height);
    };
    if (!WaitUntilSteady(grab, showsFile, 1s, 300s))
        return state.SkipWithError("the view never showed the picture steadily");
    FocusWindow(x, *window);
    std::this_thread::sleep_for(200ms);
    if (!floor) {
        // The dialog starts with Load BMP focused; the slider is next.
        PressKey(x, Key::kTab);
        std::this_thread::sleep_for(300ms);
    }

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(20, 40);
    std::vector<double> latencies;
    std::vector<std::uint8_t> baseline;
    bool up = true;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const Pixels before = grab.Read();
        baseline.assign(before.begin(), before.end());
        const Clock::time_point pressed = Clock::now();
        PressKey(x, up ? Key::kPageUp : Key::kPageDown);
        up = !up;
        const auto changed = WaitForLook(
            grab,
            [&](Pixels now) {
                return now.size() != baseline.size() ||
                       !std::equal(now.begin(), now.end(), baseline.begin());
            },
            10s, 250us);
        if (!changed) return state.SkipWithError("a key press changed nothing on the screen");
        const double seconds = std::chrono::duration<double>(*changed - pressed).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000);
    }
    const Percentiles figures{Percentile(latencies, 0.5), Percentile(latencies, 0.9)};
    state.counters["p50_ms"] = figures.p50;
    state.counters["p90_ms"] = figures.p90;
    state.SetLabel(floor ? "floor: minimal QOpenGLWidget, same shader and textures"
                         : "quellix, view " + std::to_string(width) + "x" + std::to_string(height));
    if (floor) {
        g_floors[size.Name()] = figures;
    } else if (const auto it = g_floors.find(size.Name()); it != g_floors.end()) {
        state.counters["p50_x_floor"] = figures.p50 / it->second.p50;
        state.counters["p90_x_floor"] = figures.p90 / it->second.p90;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto server = OwnXServer::StartUnlessGiven();
    // The dialog font's metrics say where the view lies.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    int steps = 60;
    std::vector<Size> sizes;
    for (int i = 1; i < argc; ++i) {
        Size size{};
        if (std::strncmp(argv[i], "--steps=", 8) == 0) {
            steps = std::max(1, std::atoi(argv[i] + 8));
        } else if (std::sscanf(argv[i], "%dx%d", &size.width, &size.height) == 2) {
            sizes.push_back(size);
        }
    }
    if (sizes.empty()) sizes = {{700, 485}, {1920, 1080}, {4096, 4096}, {8000, 8000}};
    quellix::test::TempDir files;
    g_files = &files;
    for (const Size& size : sizes) {
        for (const bool floor : {true, false}) {
            benchmark::RegisterBenchmark(
                ((floor ? "KeyToPixels/Floor/" : "KeyToPixels/Quellix/") + size.Name()).c_str(),
                KeyToPixels, size, floor)
                ->Iterations(steps)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_files = nullptr;
    return 0;
}
