// How long LoadBmpFile takes next to the least any loader must do (open the
// file and read it whole into memory) and next to stb_image's stbi_load, for
// the built-in picture's size, a 4096 x 4096 picture and a 1-pixel-wide one of
// 4,000,000 rows, each also top-down; and how much heap a
// load needs beyond the pixel buffer it returns. The files are written to a
// temporary directory at start and stay in the page cache, so the figures are
// memory and system-call costs, not disk speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "support/BmpWriter.h"
#include "support/CountingHeap.h"
#include "support/PlainRead.h"

using quellix::bench::PeakExtraHeap;

#ifdef QUELLIX_HAVE_STB
#include <stb_image.h>
#endif

namespace {

struct Picture {
    std::string label;
    std::filesystem::path path;
    std::size_t fileBytes = 0;
    std::size_t pixelBytes = 0;
};

void SetCommon(benchmark::State& state, const Picture& picture) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(picture.fileBytes));
}

using quellix::bench::PlainRead;

void BM_PlainRead(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        auto bytes = PlainRead(picture.path);
        benchmark::DoNotOptimize(bytes.get());
    }
    SetCommon(state, picture);
    const std::size_t extra =
        PeakExtraHeap([&] { benchmark::DoNotOptimize(PlainRead(picture.path)); });
    state.counters["peak_heap_per_pixel_byte"] =
        static_cast<double>(extra) / static_cast<double>(picture.pixelBytes);
}

void BM_LoadBmpFile(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::PixelBuffer pixels;
        if (!LoadBmpFile(picture.path, width, height, pixels)) {
            state.SkipWithError("LoadBmpFile refused the file");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
    SetCommon(state, picture);
    const std::size_t extra = PeakExtraHeap([&] {
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::PixelBuffer pixels;
        LoadBmpFile(picture.path, width, height, pixels);
        benchmark::DoNotOptimize(pixels.get());
    });
    state.counters["peak_heap_per_pixel_byte"] =
        static_cast<double>(extra) / static_cast<double>(picture.pixelBytes);
}

#ifdef QUELLIX_HAVE_STB
void BM_StbiLoad(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(picture.path.c_str(), &width, &height, &channels, 0);
        if (pixels == nullptr) {
            state.SkipWithError("stbi_load refused the file");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    SetCommon(state, picture);
}
#endif

Picture WritePicture(const quellix::test::TempDir& dir, std::string label, std::int32_t width,
                     std::int32_t height) {
    const quellix::test::BmpWriter bmp(width, height);
    const std::vector<std::uint8_t> file = bmp.File();
    Picture picture{std::move(label), {}, file.size(), bmp.Rows().size()};
    picture.path = dir.Write(picture.label + ".bmp", file);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    const quellix::test::TempDir dir;
    const std::vector<Picture> pictures = {
        WritePicture(dir, "700x485", 700, 485),
        WritePicture(dir, "4096x4096", 4096, 4096),
        WritePicture(dir, "4096x4096_top_down", 4096, -4096),
        // One pixel wide: a row per 4 bytes, the most rows per byte to turn upright.
        WritePicture(dir, "1x4000000", 1, 4'000'000),
        WritePicture(dir, "1x4000000_top_down", 1, -4'000'000),
    };

    for (const Picture& picture : pictures) {
        benchmark::RegisterBenchmark(("PlainRead/" + picture.label).c_str(), BM_PlainRead, picture)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("LoadBmpFile/" + picture.label).c_str(), BM_LoadBmpFile,
                                     picture)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
#ifdef QUELLIX_HAVE_STB
        benchmark::RegisterBenchmark(("StbiLoad/" + picture.label).c_str(), BM_StbiLoad, picture)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
#endif
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
