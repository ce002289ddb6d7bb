// Key press to new pixels on the screen, as a user meets it: the real
// `quellix FILE` process, keys through the X server's input path (XTEST) to
// its window, the view's area read back from the X server (MIT-SHM on the
// root window) until it changes.
//
// The floor: floor_displacement_view, a minimal Qt program whose
// QOpenGLWidget draws the same shader from a picture and a displacement
// texture of the picture's size, fitted into the view over the window's
// colour as the program's is, and, on each key press, fills the pattern at
// the new level with NoiseRowFiller into the texture and repaints once.
//
// For each picture size (700 x 485, 1920 x 1080, 4096 x 4096, 8000 x 8000 by
// default; fine-detail BMP files written for the run), both are started on
// the file, side by side on the screen, and waited for until their views
// show the picture steadily; the program's slider is focused with Tab as a
// user would. Then they take turns, 10 steps at a time, each turn after its
// window got the keyboard and half a second to settle, so that both meet the
// same moments of a shared machine. Each step waits a random 20 to 40 ms (so
// that presses fall at every phase of the 16 ms tick), reads the view,
// presses Page Up or Page Down (levels 50 and 70 alternate, so every step
// changes the texels) and reads the view every quarter of a millisecond
// until it differs; the time from the press to the read that saw the change
// is the step's. The line gives p50 and p90 of each and their ratios; its
// time is the program's mean step. Goals: at most 1.5 x the floor at
// 700 x 485 and 1920 x 1080, at most 2 x at 4096 x 4096.
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
//   key_to_pixels [--steps=N] [WIDTHxHEIGHT ...] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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
#include "support/WatchedProgram.h"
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

constexpr int kTurn = 10;  // steps a program takes before the other's turn

quellix::test::TempDir* g_files = nullptr;  // the BMP files of the run
int g_steps = 60;

std::string PictureFile(const Size& size) {
    const auto path = g_files->path() / (size.Name() + ".bmp");
    if (!std::filesystem::exists(path)) WriteDetailedBmp(path, size.width, size.height);
    return path.string();
}

// One of the two programs, on the screen with its view watched.
class Subject : public WatchedProgram {
public:
    using WatchedProgram::WatchedProgram;

    // Gives it the keyboard and lets the window settle.
    void TakeKeyboard() {
        FocusWindow(m_x, *m_window);
        std::this_thread::sleep_for(200ms);
        if (!m_floor && !m_tabbed) {
            // The dialog starts with Load BMP focused; the slider is next.
            PressKey(m_x, Key::kTab);
            m_tabbed = true;
        }
        std::this_thread::sleep_for(300ms);
    }

    // One step; false when the view did not change.
    bool Step(std::mt19937& random) {
        std::uniform_int_distribution<int> pause(20, 40);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const Pixels before = m_grab->Read();
        m_baseline.assign(before.begin(), before.end());
        const Clock::time_point pressed = Clock::now();
        PressKey(m_x, m_up ? Key::kPageUp : Key::kPageDown);
        m_up = !m_up;
        const auto changed = WaitForLook(
            *m_grab,
            [&](Pixels now) {
                return now.size() != m_baseline.size() ||
                       !std::equal(now.begin(), now.end(), m_baseline.begin());
            },
            10s, 250us);
        if (!changed) return false;
        m_latencies.push_back(
            std::chrono::duration<double, std::milli>(*changed - pressed).count());
        return true;
    }

    const std::vector<double>& Latencies() const { return m_latencies; }

private:
    std::vector<std::uint8_t> m_baseline;
    std::vector<double> m_latencies;
    bool m_up = true;
    bool m_tabbed = false;
};

void KeyToPixels(benchmark::State& state, Size size) {
    XConnection x;
    if (!x.Valid() || !CanFakeKeys(x)) return state.SkipWithError("no X server with XTEST");
    const std::string file = PictureFile(size);
    const ScreenRect dialogView = MainDialogView(MainDialogClientSize());
    Subject floor(
        x,
        {FLOOR_BINARY, file, std::to_string(dialogView.width), std::to_string(dialogView.height)},
        true);
    Subject program(x, {QUELLIX_BINARY, file}, false);
    if (!floor.Show(0) || !program.Show(dialogView.width + 40))
        return state.SkipWithError("a view never showed the picture steadily");
    std::mt19937 random(7);
    for (auto _ : state) {
        for (int done = 0; done < g_steps; done += kTurn) {
            for (Subject* subject : {&floor, &program}) {
                subject->TakeKeyboard();
                for (int step = done; step < std::min(done + kTurn, g_steps); ++step) {
                    if (!subject->Step(random))
                        return state.SkipWithError("a key press changed nothing on the screen");
                }
            }
        }
        const auto& mine = program.Latencies();
        double total = 0;
        for (const double ms : mine) total += ms;
        state.SetIterationTime(total / static_cast<double>(mine.size()) / 1000);
    }
    const double p50 = Percentile(program.Latencies(), 0.5);
    const double p90 = Percentile(program.Latencies(), 0.9);
    const double floorP50 = Percentile(floor.Latencies(), 0.5);
    const double floorP90 = Percentile(floor.Latencies(), 0.9);
    state.counters["p50_ms"] = p50;
    state.counters["p90_ms"] = p90;
    state.counters["floor_p50_ms"] = floorP50;
    state.counters["floor_p90_ms"] = floorP90;
    state.counters["p50_x_floor"] = p50 / floorP50;
    state.counters["p90_x_floor"] = p90 / floorP90;
    state.SetLabel("time: quellix's mean step; steps " + std::to_string(g_steps) + " each; view " +
                   std::to_string(program.View().width) + "x" +
                   std::to_string(program.View().height));
}

}  // namespace

int main(int argc, char** argv) {
    const auto server = OwnXServer::StartUnlessGiven();
    // The dialog font's metrics say where the view lies.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::vector<Size> sizes;
    for (int i = 1; i < argc; ++i) {
        Size size{};
        if (std::strncmp(argv[i], "--steps=", 8) == 0) {
            g_steps = std::max(1, std::atoi(argv[i] + 8));
        } else if (std::sscanf(argv[i], "%dx%d", &size.width, &size.height) == 2) {
            sizes.push_back(size);
        }
    }
    if (sizes.empty()) sizes = {{700, 485}, {1920, 1080}, {4096, 4096}, {8000, 8000}};
    quellix::test::TempDir files;
    g_files = &files;
    for (const Size& size : sizes) {
        benchmark::RegisterBenchmark(("KeyToPixels/" + size.Name()).c_str(), KeyToPixels, size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_files = nullptr;
    return 0;
}
