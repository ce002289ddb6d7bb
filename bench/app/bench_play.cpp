// Play Patterns as a user watches it: the real `quellix --fps F FILE`, Ctrl+P
// pressed through the X server's input path (XTEST), the view's area read
// back from the X server (MIT-SHM on the root window) as fast as it can be
// read, and the moment each new pattern reaches the screen taken as the read
// that first saw it (a change within a quarter of a period of the last is
// the same pattern still being put on the screen).
//
// Each pattern is due a period (1 / F s) after the one before was due,
// counted from the first one seen; one that comes more than a period late
// starts the count again from then, as a viewer sees a hiccup and as the
// program schedules. A pattern's lateness is how long after it was due it
// came. The line gives the share of patterns late by more than one period
// (`late_share`, goal: at most 0.01 at 1920 x 1080), by more than the window's
// 16 ms tick (`late_16ms_share`), the p50 and p99 lateness, and the patterns a
// second shown; the same for the floor, floor_displacement_view playing at
// the same pace (a new table drawn, its pattern filled into the texture and
// one repaint a period), which shows what the screen and the reading cost.
// Program and floor take turns of 50 patterns, side by side on the screen,
// each turn after its window got the keyboard and half a second to settle.
// The time is the program's mean period seen.
//
// Sizes: 1920 x 1080 and 4096 x 4096 by default (fine-detail BMP files
// written for the run); the larger plays slower and says so once, in a box
// that covers part of its view.
//
// Runs under the X server DISPLAY names, or an Xvfb of its own without one.
//   bench_play [--fps=F] [--patterns=N] [WIDTHxHEIGHT ...] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

constexpr int kTurn = 50;  // patterns a program shows before the other's turn

quellix::test::TempDir* g_files = nullptr;
int g_fps = 10;
int g_patterns = 200;

std::string PictureFile(const Size& size) {
    const auto path = g_files->path() / (size.Name() + ".bmp");
    if (!std::filesystem::exists(path)) WriteDetailedBmp(path, size.width, size.height);
    return path.string();
}

// One of the two programs, on the screen with its view watched.
class Player : public WatchedProgram {
public:
    using WatchedProgram::WatchedProgram;

    // Plays `count` patterns: Ctrl+P, the screen read until that many new
    // ones came, Ctrl+P again. False when the view stopped changing.
    bool Play(int count) {
        FocusWindow(m_x, *m_window);
        std::this_thread::sleep_for(500ms);
        const Pixels first = m_grab->Read();
        std::vector<std::uint8_t> last(first.begin(), first.end());
        PressKey(m_x, Key::kControlP);
        std::vector<Clock::time_point> seen;
        Clock::time_point lastChange = Clock::now();
        while (static_cast<int>(seen.size()) < count) {
            const Pixels now = m_grab->Read();
            const Clock::time_point at = Clock::now();
            if (now.size() == last.size() && std::equal(now.begin(), now.end(), last.begin())) {
                if (at - lastChange > 30s) return false;
                continue;
            }
            last.assign(now.begin(), now.end());
            // A read may catch a frame half drawn into the window: the rest
            // of it, within a quarter of a period, is the same pattern.
            if (seen.empty() || at - seen.back() > std::chrono::milliseconds(250 / g_fps)) {
                seen.push_back(at);
            }
            lastChange = at;
        }
        PressKey(m_x, Key::kControlP);
        Account(seen);
        // The last pattern is on the screen before the next turn's reading.
        std::this_thread::sleep_for(300ms);
        return true;
    }

    const std::vector<double>& Lateness() const { return m_lateness; }
    const std::vector<double>& Periods() const { return m_periods; }

private:
    void Account(const std::vector<Clock::time_point>& seen) {
        const auto period = std::chrono::duration<double>(1.0 / g_fps);
        Clock::time_point due = seen.front();
        for (std::size_t k = 1; k < seen.size(); ++k) {
            due += std::chrono::duration_cast<Clock::duration>(period);
            const double late = std::chrono::duration<double, std::milli>(seen[k] - due).count();
            m_lateness.push_back(std::max(0.0, late));
            if (late > period.count() * 1000) due = seen[k];
            m_periods.push_back(
                std::chrono::duration<double, std::milli>(seen[k] - seen[k - 1]).count());
        }
    }

    std::vector<double> m_lateness;  // ms after each pattern was due
    std::vector<double> m_periods;   // ms from one pattern to the next
};

double ShareOver(const std::vector<double>& values, double limit) {
    const auto over =
        std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    return values.empty() ? 0 : static_cast<double>(over) / static_cast<double>(values.size());
}

double Mean(const std::vector<double>& values) {
    double total = 0;
    for (const double value : values) total += value;
    return values.empty() ? 0 : total / static_cast<double>(values.size());
}

void Play(benchmark::State& state, Size size) {
    XConnection x;
    if (!x.Valid() || !CanFakeKeys(x)) return state.SkipWithError("no X server with XTEST");
    const std::string file = PictureFile(size);
    const ScreenRect dialogView = MainDialogView(MainDialogClientSize());
    const std::string fps = std::to_string(g_fps);
    Player floor(x,
                 {FLOOR_BINARY, file, std::to_string(dialogView.width),
                  std::to_string(dialogView.height), fps},
                 true);
    Player program(x, {QUELLIX_BINARY, "--fps", fps, file}, false);
    if (!floor.Show(0) || !program.Show(dialogView.width + 40))
        return state.SkipWithError("a view never showed the picture steadily");
    for (auto _ : state) {
        for (int done = 0; done < g_patterns; done += kTurn) {
            const int count = std::min(kTurn, g_patterns - done);
            for (Player* player : {&floor, &program}) {
                if (!player->Play(count)) return state.SkipWithError("the patterns stopped");
            }
        }
        state.SetIterationTime(Mean(program.Periods()) / 1000);
    }
    const double period = 1000.0 / g_fps;
    for (const auto& [name, player] : {std::pair{"", &program}, std::pair{"floor_", &floor}}) {
        const std::string prefix = name;
        state.counters[prefix + "late_share"] = ShareOver(player->Lateness(), period);
        state.counters[prefix + "late_16ms_share"] = ShareOver(player->Lateness(), 16.0);
        state.counters[prefix + "late_p50_ms"] = Percentile(player->Lateness(), 0.5);
        state.counters[prefix + "late_p99_ms"] = Percentile(player->Lateness(), 0.99);
        state.counters[prefix + "patterns_per_s"] = 1000.0 / Mean(player->Periods());
    }
    state.SetLabel("time: quellix's mean period; " + std::to_string(g_patterns) +
                   " patterns each at " + fps + " a second; view " +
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
        if (std::strncmp(argv[i], "--fps=", 6) == 0) {
            g_fps = std::clamp(std::atoi(argv[i] + 6), 1, 60);
        } else if (std::strncmp(argv[i], "--patterns=", 11) == 0) {
            g_patterns = std::max(2, std::atoi(argv[i] + 11));
        } else if (std::sscanf(argv[i], "%dx%d", &size.width, &size.height) == 2) {
            sizes.push_back(size);
        }
    }
    if (sizes.empty()) sizes = {{1920, 1080}, {4096, 4096}};
    quellix::test::TempDir files;
    g_files = &files;
    for (const Size& size : sizes) {
        benchmark::RegisterBenchmark(("Play/" + size.Name()).c_str(), Play, size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_files = nullptr;
    return 0;
}
