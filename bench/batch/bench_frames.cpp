// A run of seeds as motion without a window, whole processes from start to
// exit against ImageMagick making the same animation from the same picture,
// with no display server:
// - GIF: `quellix --output out.gif --frames 30 --seed 1 in.png` against 30
//   runs of `convert in.png -seed k -spread 3 fk.png` and then `convert
//   -delay 10 -loop 0 f*.png out.gif`, taking turns in every iteration;
//   `vs_imagemagick` is ImageMagick's time over ours, `spread_s` the part of
//   its time its 30 -spread runs took;
// - WebP, lossless both (the picture is a PNG), the same way with `convert
//   -define webp:lossless=true ... out.webp`;
// - APNG: ours alone (ImageMagick 6 writes none);
// - memory: the peak resident size above a process that only starts and
//   ends (`quellix --version`), at 30 and at 300 frames of each kind, against
//   one frame's bytes.
// The picture is the built-in photograph enlarged by ImageMagick to 1920 x
// 1080, as a PNG, made once per run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "support/BmpWriter.h"
#include "support/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using quellix::test::TempDir;

constexpr int kFrames = 30;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The run's picture and its folder, made on first use.
class Photo {
public:
    static const Photo& Get() {
        static const Photo photo;
        return photo;
    }
    const std::filesystem::path& Dir() const { return m_dir.path(); }
    std::filesystem::path Input() const { return m_dir.path() / "in.png"; }

private:
    Photo() {
        const auto dib = quellix::FindResource(IDB_DEFAULT_IMAGE, quellix::kBitmapResource);
        std::vector<std::uint8_t> file = {'B', 'M'};
        const auto total = static_cast<std::uint32_t>(14 + dib->size());
        for (std::uint32_t value : {total, 0u, 54u}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        file.insert(file.end(), dib->begin(), dib->end());
        const auto builtIn = m_dir.Write("builtin.bmp", file);
        const std::string command = "/usr/bin/convert '" + builtIn.string() + "' -resize " +
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight) + "! '" +
                                    Input().string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }

    TempDir m_dir;
};

struct ProcessUse {
    bool ok = false;
    double seconds = 0;  // from start to exit
    long peakKiB = 0;    // the largest resident size it reached
};

// Runs a program to its end with no display server, its output discarded.
ProcessUse RunProcess(const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    quellix::bench::ChildProcess child(arguments, {}, {{"DISPLAY", "WAYLAND_DISPLAY"}, true});
    const auto end = child.WaitForEnd();
    ProcessUse use;
    use.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!end) return use;
    use.ok = end->succeeded;
    use.peakKiB = end->usage.ru_maxrss;
    return use;
}

// ImageMagick's programs as /usr/bin resolves them (the -im6.q16 ones on Debian 12).
std::string ImageMagick(const char* program) {
    return std::filesystem::canonical(std::string("/usr/bin/") + program).string();
}

std::filesystem::path Output(const char* name) { return Photo::Get().Dir() / name; }

// ImageMagick's way to the same animation: a displaced picture a seed, then
// the pictures put together. The time of the 30 spreads goes to `spread`.
bool ImageMagickAnimation(const std::vector<std::string>& assemble, const std::string& out,
                          double& spread) {
    const std::filesystem::path frames = Photo::Get().Dir() / "frames";
    std::filesystem::remove_all(frames);
    std::filesystem::create_directories(frames);
    std::vector<std::string> arguments = assemble;
    const auto start = Clock::now();
    for (int k = 0; k < kFrames; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.png", k);
        const std::string frame = (frames / name).string();
        if (!RunProcess({ImageMagick("convert"), Photo::Get().Input().string(), "-seed",
                         std::to_string(k + 1), "-spread", "3", frame})
                 .ok) {
            return false;
        }
        arguments.push_back(frame);
    }
    spread += std::chrono::duration<double>(Clock::now() - start).count();
    arguments.push_back(out);
    return RunProcess(arguments).ok;
}

void Race(benchmark::State& state, const char* extension,
          const std::vector<std::string>& assemble) {
    const std::string ours = Output((std::string("quellix") + extension).c_str()).string();
    const std::string theirs = Output((std::string("imagemagick") + extension).c_str()).string();
    std::vector<double> quellix, imageMagick;
    double spread = 0;
    for (auto _ : state) {
        const ProcessUse use =
            RunProcess({QUELLIX_BINARY, "--output", ours, "--frames", std::to_string(kFrames),
                        "--seed", "1", Photo::Get().Input().string()});
        if (!use.ok) {
            state.SkipWithError("quellix --frames failed");
            break;
        }
        state.SetIterationTime(use.seconds);
        quellix.push_back(use.seconds);
        const auto start = Clock::now();
        if (!ImageMagickAnimation(assemble, theirs, spread)) {
            state.SkipWithError("convert failed");
            break;
        }
        imageMagick.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (quellix.empty() || imageMagick.size() != quellix.size()) return;
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["quellix_s"] = median(quellix);
    state.counters["imagemagick_s"] = median(imageMagick);
    state.counters["spread_s"] = spread / static_cast<double>(imageMagick.size());
    state.counters["vs_imagemagick"] = median(imageMagick) / median(quellix);
    state.counters["quellix_MB"] = static_cast<double>(std::filesystem::file_size(ours)) / 1e6;
    state.counters["imagemagick_MB"] =
        static_cast<double>(std::filesystem::file_size(theirs)) / 1e6;
    state.SetLabel("30 x 1920x1080");
}

void BM_Race_Gif(benchmark::State& state) {
    Race(state, ".gif", {ImageMagick("convert"), "-delay", "10", "-loop", "0"});
}

void BM_Race_WebpLossless(benchmark::State& state) {
    Race(state, ".webp",
         {ImageMagick("convert"), "-delay", "10", "-loop", "0", "-define", "webp:lossless=true"});
}

void BM_Quellix_Apng(benchmark::State& state) {
    const std::string out = Output("quellix.png").string();
    for (auto _ : state) {
        const ProcessUse use =
            RunProcess({QUELLIX_BINARY, "--output", out, "--frames", std::to_string(kFrames),
                        "--seed", "1", Photo::Get().Input().string()});
        if (!use.ok) {
            state.SkipWithError("quellix --frames failed");
            break;
        }
        state.SetIterationTime(use.seconds);
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    state.SetLabel("30 x 1920x1080");
}

// The peak resident size above an idle process, in MB and in frames of
// 1920 x 1080 RGBA (8.3 MB).
void BM_Memory(benchmark::State& state) {
    const char* extensions[] = {".gif", ".png", ".webp"};
    const std::string extension = extensions[state.range(0)];
    const auto frames = std::to_string(state.range(1));
    const std::string out = Output(("memory" + extension).c_str()).string();
    const long idle = RunProcess({QUELLIX_BINARY, "--version"}).peakKiB;
    long peak = 0;
    for (auto _ : state) {
        const ProcessUse use = RunProcess({QUELLIX_BINARY, "--output", out, "--frames", frames,
                                           "--seed", "1", Photo::Get().Input().string()});
        if (!use.ok) {
            state.SkipWithError("quellix --frames failed");
            break;
        }
        state.SetIterationTime(use.seconds);
        peak = std::max(peak, use.peakKiB);
    }
    const double frameBytes = 4.0 * kWidth * kHeight;
    state.counters["peak_above_idle_MB"] = static_cast<double>(peak - idle) * 1024 / 1e6;
    state.counters["in_frames"] = static_cast<double>(peak - idle) * 1024 / frameBytes;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    state.SetLabel(frames + " x 1920x1080 to " + extension.substr(1));
}

}  // namespace

BENCHMARK(BM_Race_Gif)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Race_WebpLossless)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Quellix_Apng)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Memory)
    ->ArgsProduct({{0, 1, 2}, {30, 300}})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK_MAIN();
