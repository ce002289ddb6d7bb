// Animations written a frame at a time: 30 frames of a 1920 x 1080 photo
// (the built-in photograph stretched, each frame displaced at another level,
// as a run of seeds displaces it anew), held in memory and written to a real
// file, as the program gives the writers frames it renders.
//   - GIF against ImageMagick's `convert -delay 10 -loop 0 f*.png out.gif` of
//     the same 30 frames as PNG files, taking turns in each iteration:
//     `vs_convert` is convert's time over ours; `convert_reading_s` is what
//     convert takes to read the 30 PNGs alone (`convert f*.png null:`), part
//     of its time that our writer never spends.
//   - APNG, lossless and lossy WebP of the same frames, with their sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/AnimationEncoding.h"
#include "seams/AtomicFile.h"
#include "support/BmpWriter.h"
#include "support/ChildProcess.h"
#include "support/EncoderPictures.h"

namespace {

using quellix::Picture;
using quellix::PictureFormat;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 30;
constexpr std::uint32_t kMilliseconds = 100;

struct Frames {
    Frames() {
        const Picture photo =
            quellix::test::Stretched(quellix::test::LoadDib(QUELLIX_LANDSCAPE_DIB), 1920, 1080);
        for (int k = 0; k < kFrames; ++k) {
            pictures.push_back(quellix::test::Scattered(photo, 5 + 3 * k));
            char name[32];
            std::snprintf(name, sizeof name, "f%02d.png", k);
            const auto path = dir.path() / name;
            files.push_back(path.string());
            const std::vector<std::uint8_t> png =
                quellix::test::Encode(pictures.back(), PictureFormat::Png);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
    }
    static const Frames& Get() {
        static const Frames frames;
        return frames;
    }

    quellix::test::TempDir dir;
    std::vector<Picture> pictures;
    std::vector<std::string> files;
};

// The animation written to `target` whole, as the program writes files;
// its size, or 0 when it failed.
std::size_t WriteAnimationFile(PictureFormat format, const quellix::EncodeOptions& options,
                               const std::filesystem::path& target) {
    const Frames& frames = Frames::Get();
    std::size_t size = 0;
    const auto failure = quellix::WriteFileAtomically(target, [&](const quellix::ByteSink& write) {
        quellix::AnimationEncoder encoder(format, {1920, 1080, true, kFrames, 0}, options,
                                          [&](std::span<const std::uint8_t> bytes) {
                                              size += bytes.size();
                                              return write(bytes);
                                          });
        for (const Picture& picture : frames.pictures) {
            if (!encoder.AddFrame(quellix::PictureRows(picture), kMilliseconds)) return false;
        }
        return encoder.Finish();
    });
    return failure ? 0 : size;
}

std::string Convert() { return std::filesystem::canonical("/usr/bin/convert").string(); }

// Seconds for a program to run to its end, or a negative number when it
// failed.
double RunSeconds(const std::vector<std::string>& arguments) {
    const Clock::time_point start = Clock::now();
    quellix::bench::ChildProcess child(arguments, {}, {{"DISPLAY", "WAYLAND_DISPLAY"}, true});
    const auto end = child.WaitForEnd();
    if (!end || !end->succeeded) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Gif_AgainstConvert(benchmark::State& state) {
    const Frames& frames = Frames::Get();
    const auto ours = frames.dir.path() / "quellix.gif";
    const auto theirs = frames.dir.path() / "convert.gif";
    std::vector<std::string> convert = {Convert(), "-delay", "10", "-loop", "0"};
    convert.insert(convert.end(), frames.files.begin(), frames.files.end());
    std::vector<std::string> reading = {Convert()};
    reading.insert(reading.end(), frames.files.begin(), frames.files.end());
    reading.push_back("null:");
    convert.push_back(theirs.string());
    double oursTotal = 0, theirsTotal = 0, readingTotal = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        size = WriteAnimationFile(PictureFormat::Gif, {}, ours);
        const double ourSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        const double theirSeconds = RunSeconds(convert);
        const double readSeconds = RunSeconds(reading);
        state.ResumeTiming();
        if (size == 0 || theirSeconds < 0 || readSeconds < 0) {
            state.SkipWithError("a GIF could not be written");
            return;
        }
        oursTotal += ourSeconds;
        theirsTotal += theirSeconds;
        readingTotal += readSeconds;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["quellix_s"] = oursTotal / n;
    state.counters["convert_s"] = theirsTotal / n;
    state.counters["convert_reading_s"] = readingTotal / n;
    state.counters["vs_convert"] = theirsTotal / oursTotal;
    state.counters["MB"] = static_cast<double>(size) / 1e6;
    state.counters["convert_MB"] = static_cast<double>(std::filesystem::file_size(theirs)) / 1e6;
    state.SetLabel("30 x 1920x1080");
}

void BM_Kind(benchmark::State& state, PictureFormat format, bool lossless) {
    const auto target = Frames::Get().dir.path() / "kind.out";
    quellix::EncodeOptions options;
    options.lossless = lossless;
    std::size_t size = 0;
    for (auto _ : state) {
        size = WriteAnimationFile(format, options, target);
        if (size == 0) {
            state.SkipWithError("the animation could not be written");
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(size) / 1e6;
    state.counters["per_frame"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("30 x 1920x1080");
}

}  // namespace

BENCHMARK(BM_Gif_AgainstConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Kind, gif, PictureFormat::Gif, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Kind, apng, PictureFormat::Png, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Kind, webp_lossless, PictureFormat::Webp, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Kind, webp_lossy, PictureFormat::Webp, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
