// Rendering to files without a window, against ImageMagick doing the same job
// (read the picture, displace its pixels, write the full-size result), whole
// processes from start to exit, as a user or a build script runs them, with
// no display server:
// - one picture a process: `convert IN -spread 3 OUT` against
//   `quellix --output OUT IN`;
// - many pictures a process: `mogrify -spread 3` over 20 files against
//   `quellix --output-dir` over the same 20, the time per picture, with the
//   CPU time each process spent per picture;
// - memory: the peak resident size above what a process that only starts and
//   ends holds (`quellix --version`), against the decoded picture's bytes;
//   for one picture and for eight very large ones in one run.
//
// - photos: a 4000 x 3000 JPEG (quality 92) to a JPEG, one process against
//   `convert IN -spread 3 OUT.jpg`, and 20 of them in one `--output-dir` run
//   against 20 `convert` runs.
//
// - floors: the least the same bytes need, fresh processes taking turns
//   with the program's (the floor first in odd rounds), medians and their
//   ratio: a 4096 x 4096 BMP rendered to BMP against `cp` of the file; a
//   4096 x 4096 PNG rendered to PNG against a plain single-threaded libpng
//   decode of it (floor_png_decode); the CPU time per picture of 20
//   1920 x 1080 pictures in one --output-dir run on every core against the
//   same run on one (`taskset -c 0`). On tmpfs (/dev/shm) where the machine
//   has it, so that both sides meet memory, not the disk's pace.
//
// The pictures are the built-in photograph at its own 700 x 485 and enlarged
// by ImageMagick to 1920 x 1080 and 4096 x 4096 (and the photo), made once
// per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "support/BmpWriter.h"
#include "support/ChildProcess.h"
#include "support/DetailedBmp.h"
#include "support/Percentile.h"

namespace {

using quellix::test::TempDir;

struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{700, 485}, {1920, 1080}, {4096, 4096}};

// The BMP files of the run, made on first use.
class Pictures {
public:
    static Pictures& Get() {
        static Pictures pictures;
        return pictures;
    }
    std::filesystem::path Input(const Size& size) const {
        return m_dir.path() /
               (std::to_string(size.width) + "x" + std::to_string(size.height) + ".bmp");
    }
    const std::filesystem::path& Dir() const { return m_dir.path(); }

private:
    Pictures() {
        const auto dib = quellix::FindResource(IDB_DEFAULT_IMAGE, quellix::kBitmapResource);
        std::vector<std::uint8_t> file = {'B', 'M'};
        const std::uint32_t total = static_cast<std::uint32_t>(14 + dib->size());
        for (std::uint32_t value : {total, 0u, 54u}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        file.insert(file.end(), dib->begin(), dib->end());
        const auto builtIn = m_dir.Write("700x485.bmp", file);
        for (const Size& size : kSizes) {
            if (size.width == 700) continue;
            Enlarge(builtIn, size, Input(size));
        }
    }

    TempDir m_dir;

public:
    // The 4000 x 3000 photo, a JPEG at quality 92.
    std::filesystem::path Photo() const {
        const auto photo = m_dir.path() / "photo.jpg";
        if (!std::filesystem::exists(photo)) {
            const std::string command = "/usr/bin/convert '" + Input(kSizes[0]).string() +
                                        "' -resize 4000x3000! -quality 92 '" + photo.string() + "'";
            if (std::system(command.c_str()) != 0) std::abort();
        }
        return photo;
    }

    static void Enlarge(const std::filesystem::path& from, const Size& size,
                        const std::filesystem::path& to) {
        const std::string command = "/usr/bin/convert '" + from.string() + "' -resize " +
                                    std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    "! -type TrueColor BMP3:'" + to.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
};

// What one finished process used, from the kernel's own accounting.
struct ProcessUse {
    bool ok = false;
    double cpuSeconds = 0;  // user and system, all threads
    long peakKiB = 0;       // the largest resident size it reached
};

// Runs a program to its end with no display server; its own output would
// break up the benchmark's table.
ProcessUse RunProcess(const std::vector<std::string>& arguments) {
    quellix::bench::ChildProcess child(arguments, {}, {{"DISPLAY", "WAYLAND_DISPLAY"}, true});
    const auto end = child.WaitForEnd();
    if (!end) return {};
    const rusage& usage = end->usage;
    ProcessUse use;
    use.ok = end->succeeded;
    use.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    use.peakKiB = usage.ru_maxrss;
    return use;
}

// ImageMagick's programs as /usr/bin resolves them (the -im6.q16 ones on Debian 12).
std::string ImageMagick(const char* program) {
    return std::filesystem::canonical(std::string("/usr/bin/") + program).string();
}

void SetLabel(benchmark::State& state, const Size& size) {
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

void BM_Process_ImageMagickSpread(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto input = Pictures::Get().Input(size);
    const auto output = Pictures::Get().Dir() / "imagemagick.bmp";
    for (auto _ : state) {
        if (!RunProcess({ImageMagick("convert"), input.string(), "-spread", "3", output.string()})
                 .ok) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    SetLabel(state, size);
}

void BM_Process_QuellixOutput(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto input = Pictures::Get().Input(size);
    const auto output = Pictures::Get().Dir() / "quellix.bmp";
    for (auto _ : state) {
        if (!RunProcess({QUELLIX_BINARY, "--output", output.string(), input.string()}).ok) {
            state.SkipWithError("quellix --output failed");
            break;
        }
    }
    SetLabel(state, size);
}

// 20 pictures (copies of one) in one process; the time and CPU per picture.
constexpr int kPictures = 20;

std::vector<std::string> Copies(const Size& size, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> copies;
    for (int i = 0; i < kPictures; ++i) {
        const auto copy = dir / ("picture" + std::to_string(i) + ".bmp");
        std::filesystem::copy_file(Pictures::Get().Input(size), copy,
                                   std::filesystem::copy_options::overwrite_existing);
        copies.push_back(copy.string());
    }
    return copies;
}

void ManyPictures(benchmark::State& state, const std::vector<std::string>& command,
                  const std::vector<std::string>& files, bool fresh) {
    double cpu = 0;
    for (auto _ : state) {
        if (fresh) {
            // mogrify overwrites its files: each run starts from the originals.
            state.PauseTiming();
            Copies(kSizes[state.range(0)], std::filesystem::path(files.front()).parent_path());
            state.ResumeTiming();
        }
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), files.begin(), files.end());
        const ProcessUse use = RunProcess(arguments);
        if (!use.ok) {
            state.SkipWithError("the run failed");
            break;
        }
        cpu += use.cpuSeconds;
    }
    state.counters["per_picture"] = benchmark::Counter(
        kPictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_picture"] = cpu / static_cast<double>(state.iterations()) / kPictures;
    SetLabel(state, kSizes[state.range(0)]);
}

void BM_Process_ImageMagickMogrify20(benchmark::State& state) {
    const auto dir = Pictures::Get().Dir() / "mogrify";
    ManyPictures(state, {ImageMagick("mogrify"), "-spread", "3"},
                 Copies(kSizes[state.range(0)], dir), true);
}

void BM_Process_QuellixOutputDir20(benchmark::State& state) {
    const auto dir = Pictures::Get().Dir() / "many";
    ManyPictures(state, {QUELLIX_BINARY, "--output-dir", (dir / "out").string()},
                 Copies(kSizes[state.range(0)], dir), false);
}

// The peak resident size above a process that only starts and ends, per
// byte of the decoded picture (24-bit rows).
void PeakAbove(benchmark::State& state, const std::vector<std::string>& arguments,
               double decodedBytes) {
    const long idle = RunProcess({QUELLIX_BINARY, "--version"}).peakKiB;
    long peak = 0;
    for (auto _ : state) {
        const ProcessUse use = RunProcess(arguments);
        if (!use.ok) {
            state.SkipWithError("the run failed");
            break;
        }
        peak = std::max(peak, use.peakKiB);
    }
    state.counters["peak_above_idle_MB"] = static_cast<double>(peak - idle) * 1024 / 1e6;
    state.counters["per_decoded_byte"] = static_cast<double>(peak - idle) * 1024 / decodedBytes;
}

void BM_Memory_OnePicture(benchmark::State& state) {
    const Size size = kSizes[2];
    const std::string format = state.range(0) == 0 ? "bmp" : "png";
    PeakAbove(state,
              {QUELLIX_BINARY, "--output", (Pictures::Get().Dir() / ("one." + format)).string(),
               Pictures::Get().Input(size).string()},
              static_cast<double>(size.width) * size.height * 3);
    state.SetLabel("4096x4096 BMP to " + format);
}

// An 8192 x 8192 PNG to PNG, against its decoded RGBA rows (256 MiB).
void BM_Memory_LargePng(benchmark::State& state) {
    const auto input = Pictures::Get().Dir() / "8192x8192.png";
    if (!std::filesystem::exists(input)) {
        const std::string command =
            "/usr/bin/convert '" + Pictures::Get().Input(kSizes[0]).string() +
            "' -resize 8192x8192! -type TrueColorAlpha '" + input.string() + "'";
        if (std::system(command.c_str()) != 0) return state.SkipWithError("convert failed");
    }
    PeakAbove(state,
              {QUELLIX_BINARY, "--output", (Pictures::Get().Dir() / "large-out.png").string(),
               input.string()},
              8192.0 * 8192.0 * 4);
    state.SetLabel("8192x8192 PNG to PNG");
}

// Eight 16384 x 16384 pictures (768 MiB of rows each) in one run.
void BM_Memory_EightHugePictures(benchmark::State& state) {
    const Size huge{16384, 16384};
    const auto dir = Pictures::Get().Dir() / "huge";
    std::filesystem::create_directories(dir / "out");
    const auto first = dir / "huge0.bmp";
    // Written directly: ImageMagick's default policy refuses a side this long.
    if (!std::filesystem::exists(first) &&
        !quellix::bench::WriteDetailedBmp(first, huge.width, huge.height)) {
        state.SkipWithError("cannot write the huge picture");
        return;
    }
    std::vector<std::string> arguments = {QUELLIX_BINARY, "--output-dir", (dir / "out").string()};
    for (int i = 0; i < 8; ++i) {
        const auto name = dir / ("huge" + std::to_string(i) + ".bmp");
        if (i > 0 && !std::filesystem::exists(name)) std::filesystem::create_hard_link(first, name);
        arguments.push_back(name.string());
    }
    PeakAbove(state, arguments, static_cast<double>(huge.width) * huge.height * 3);
    state.SetLabel("8 x 16384x16384 to png");
}

void BM_Photo_ImageMagickSpread(benchmark::State& state) {
    const auto photo = Pictures::Get().Photo();
    const auto output = Pictures::Get().Dir() / "imagemagick.jpg";
    for (auto _ : state) {
        if (!RunProcess({ImageMagick("convert"), photo.string(), "-spread", "3", output.string()})
                 .ok) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.SetLabel("4000x3000 jpeg to jpeg");
}

void BM_Photo_QuellixOutput(benchmark::State& state) {
    const auto photo = Pictures::Get().Photo();
    const auto output = Pictures::Get().Dir() / "quellix.jpg";
    for (auto _ : state) {
        if (!RunProcess({QUELLIX_BINARY, "--output", output.string(), photo.string()}).ok) {
            state.SkipWithError("quellix --output failed");
            break;
        }
    }
    state.SetLabel("4000x3000 jpeg to jpeg");
}

// 20 photos: 20 convert runs, one after the other, against one --output-dir run.
void BM_Photo_ImageMagickSpread20Runs(benchmark::State& state) {
    const auto photo = Pictures::Get().Photo();
    const auto output = Pictures::Get().Dir() / "imagemagick.jpg";
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            if (!RunProcess(
                     {ImageMagick("convert"), photo.string(), "-spread", "3", output.string()})
                     .ok) {
                state.SkipWithError("convert failed");
                return;
            }
        }
    }
    state.counters["per_picture"] = benchmark::Counter(
        kPictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Photo_QuellixOutputDir20(benchmark::State& state) {
    const auto dir = Pictures::Get().Dir() / "photos";
    std::filesystem::create_directories(dir / "out");
    std::vector<std::string> arguments = {QUELLIX_BINARY, "--output-dir", (dir / "out").string(),
                                          "--format", "jpeg"};
    for (int i = 0; i < kPictures; ++i) {
        const auto copy = dir / ("photo" + std::to_string(i) + ".jpg");
        std::filesystem::copy_file(Pictures::Get().Photo(), copy,
                                   std::filesystem::copy_options::overwrite_existing);
        arguments.push_back(copy.string());
    }
    for (auto _ : state) {
        if (!RunProcess(arguments).ok) {
            state.SkipWithError("quellix --output-dir failed");
            break;
        }
    }
    state.counters["per_picture"] = benchmark::Counter(
        kPictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Where the floors' comparisons run: tmpfs when the machine has one.
class FloorDir {
public:
    static const std::filesystem::path& Path() {
        static FloorDir dir;
        return dir.m_path;
    }
    ~FloorDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    FloorDir() {
        std::string pattern = "/dev/shm/quellix-floors-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            pattern = (std::filesystem::temp_directory_path() / "quellix-floors-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        }
        m_path = pattern;
    }
    std::filesystem::path m_path;
};

// A picture of the floors' folder, made once: `name` from the 4096 x 4096 BMP.
std::filesystem::path FloorPicture(const std::string& name) {
    const auto path = FloorDir::Path() / name;
    if (!std::filesystem::exists(path)) {
        const std::string command = "/usr/bin/convert '" +
                                    Pictures::Get().Input(kSizes[2]).string() + "' '" +
                                    path.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
}

struct Turn {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
};

Turn TimeProcess(const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessUse use = RunProcess(arguments);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    return {use.ok, wall.count(), use.cpuSeconds * 1000};
}

// `program` and `floor` in turn, one of each an iteration; the medians of
// their wall times and CPU times (divided by `pictures`), and the ratios.
void AgainstFloor(benchmark::State& state, const std::vector<std::string>& program,
                  const std::vector<std::string>& floor, int pictures = 1) {
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    for (auto _ : state) {
        const bool floorFirst = wall[0].size() % 2 == 1;
        for (const bool isFloor : {floorFirst, !floorFirst}) {
            const Turn turn = TimeProcess(isFloor ? floor : program);
            if (!turn.ok)
                return state.SkipWithError(isFloor ? "the floor failed" : "quellix failed");
            wall[isFloor].push_back(turn.wallMs);
            cpu[isFloor].push_back(turn.cpuMs / pictures);
        }
        state.SetIterationTime(wall[0].back() / 1000);
    }
    using quellix::bench::Percentile;
    const double programMs = Percentile(wall[0], 0.5);
    const double floorMs = Percentile(wall[1], 0.5);
    state.counters["quellix_median_ms"] = programMs;
    state.counters["floor_median_ms"] = floorMs;
    state.counters["median_x_floor"] = programMs / floorMs;
    const double programCpu = Percentile(cpu[0], 0.5);
    const double floorCpu = Percentile(cpu[1], 0.5);
    state.counters["quellix_cpu_ms"] = programCpu;
    state.counters["floor_cpu_ms"] = floorCpu;
    state.counters["cpu_x_floor"] = programCpu / floorCpu;
}

void BM_Floor_BmpToBmpAgainstCp(benchmark::State& state) {
    const auto input = FloorPicture("4096x4096.bmp");
    AgainstFloor(
        state,
        {QUELLIX_BINARY, "--output", (FloorDir::Path() / "quellix.bmp").string(), input.string()},
        {"/bin/cp", input.string(), (FloorDir::Path() / "cp.bmp").string()});
    state.SetLabel("4096x4096 BMP to BMP; floor: cp of the file");
}

void BM_Floor_PngToPngAgainstDecode(benchmark::State& state) {
    const auto input = FloorPicture("4096x4096.png");
    AgainstFloor(
        state,
        {QUELLIX_BINARY, "--output", (FloorDir::Path() / "quellix.png").string(), input.string()},
        {FLOOR_PNG_DECODE, input.string()});
    state.SetLabel("4096x4096 PNG to PNG; floor: libpng decoding the file on one thread");
}

void BM_Floor_BatchCpuAllCoresAgainstOne(benchmark::State& state) {
    std::vector<std::string> program = {QUELLIX_BINARY, "--output-dir",
                                        (FloorDir::Path() / "batch-out").string()};
    for (int i = 0; i < kPictures; ++i) {
        const auto copy = FloorDir::Path() / ("batch" + std::to_string(i) + ".bmp");
        std::filesystem::copy_file(Pictures::Get().Input(kSizes[1]), copy,
                                   std::filesystem::copy_options::overwrite_existing);
        program.push_back(copy.string());
    }
    std::vector<std::string> oneCore = {"/usr/bin/taskset", "-c", "0"};
    oneCore.insert(oneCore.end(), program.begin(), program.end());
    AgainstFloor(state, program, oneCore, kPictures);
    state.SetLabel(
        "20 1920x1080 BMP to PNG in one run: every core; floor: one core (taskset -c 0)");
}

}  // namespace

BENCHMARK(BM_Floor_BmpToBmpAgainstCp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_Floor_PngToPngAgainstDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_Floor_BatchCpuAllCoresAgainstOne)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_Photo_ImageMagickSpread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Photo_QuellixOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Photo_ImageMagickSpread20Runs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Photo_QuellixOutputDir20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Process_ImageMagickSpread)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Process_QuellixOutput)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Process_ImageMagickMogrify20)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_Process_QuellixOutputDir20)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Memory_OnePicture)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Memory_LargePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Memory_EightHugePictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
