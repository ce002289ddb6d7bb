// The displaced picture rendered on the CPU against the least the same bytes
// need: a copy of the picture into a fresh buffer of the same layout, in the
// same bands on the same threads. Both allocate their output every time, as
// the program does for every picture it writes; the ratio of the two, read
// off one run, is what counts. Sizes: the built-in picture, full HD and
// 4096 x 4096, in both layouts, on every core and on one; the render with
// lookups past the edges clamped (what the program does unless asked) and
// wrapped; wall-clock time, since the work is spread over threads.
//
// BM_PeakExtraHeap reports the heap a whole render needs beyond its output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "displace/DisplacedRows.h"
#include "displace/RowBands.h"
#include "image/RowSource.h"
#include "noise/NoisePattern.h"
#include "support/CountingHeap.h"

namespace {

using quellix::Picture;
using quellix::PixelLayout;

struct Input {
    Picture picture;
    std::vector<std::int32_t> table;
};

Input MakeInput(const benchmark::State& state) {
    Input input;
    Picture& picture = input.picture;
    picture.width = static_cast<std::int32_t>(state.range(0));
    picture.height = static_cast<std::int32_t>(state.range(1));
    picture.layout = state.range(2) == 0 ? PixelLayout::Bgr24 : PixelLayout::Rgba32;
    picture.rows = std::make_unique<std::uint8_t[]>(picture.Bytes());
    std::srand(1);
    for (std::size_t i = 0; i < picture.Bytes(); ++i) {
        picture.rows[i] = static_cast<std::uint8_t>(std::rand());
    }
    input.table.resize(quellix::RandomTableSize(picture.width, picture.height));
    quellix::DrawRandomTable(input.table);
    return input;
}

// threads 0: every core the process may run on, as the program renders.
void SizesAndLayouts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "rgba", "threads"});
    for (const int threads : {0, 1}) {
        for (const auto& [w, h] :
             {std::pair{700, 485}, std::pair{1920, 1080}, std::pair{4096, 4096}}) {
            for (const int rgba : {0, 1}) b->Args({w, h, rgba, threads});
        }
    }
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void CountPixels(benchmark::State& state, const Picture& picture) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * picture.width *
                            picture.height);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(picture.Bytes()));
}

// The same sizes, with lookups past the edges clamped (wrap 0) and wrapped.
void SizesLayoutsAndEdges(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "rgba", "threads", "wrap"});
    for (const int threads : {0, 1}) {
        for (const auto& [w, h] :
             {std::pair{700, 485}, std::pair{1920, 1080}, std::pair{4096, 4096}}) {
            for (const int rgba : {0, 1}) {
                for (const int wrap : {0, 1}) b->Args({w, h, rgba, threads, wrap});
            }
        }
    }
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_DisplacedPicture(benchmark::State& state) {
    const Input input = MakeInput(state);
    const auto threads = static_cast<unsigned>(state.range(3));
    const quellix::EdgeMode edges =
        state.range(4) == 0 ? quellix::EdgeMode::kClamp : quellix::EdgeMode::kWrap;
    for (auto _ : state) {
        std::optional<Picture> out =
            quellix::RenderDisplacedPicture(input.picture, input.table, 50, edges, threads);
        if (!out) state.SkipWithError("not rendered");
        benchmark::DoNotOptimize(out->rows.get());
        benchmark::ClobberMemory();
    }
    CountPixels(state, input.picture);
}
BENCHMARK(BM_DisplacedPicture)->Apply(SizesLayoutsAndEdges);

void BM_CopyIntoFreshBuffer(benchmark::State& state) {
    const Input input = MakeInput(state);
    const quellix::PictureRows rows(input.picture);
    const auto threads = static_cast<unsigned>(state.range(3));
    for (auto _ : state) {
        std::optional<Picture> out = quellix::RenderRows(rows, threads);
        if (!out) state.SkipWithError("not copied");
        benchmark::DoNotOptimize(out->rows.get());
        benchmark::ClobberMemory();
    }
    CountPixels(state, input.picture);
}
BENCHMARK(BM_CopyIntoFreshBuffer)->Apply(SizesAndLayouts);

// Heap beyond the output while a whole picture is rendered on every core, and
// on one; the output itself is Picture::Bytes().
void BM_PeakExtraHeap(benchmark::State& state) {
    const Input input = MakeInput(state);
    const auto threads = static_cast<unsigned>(state.range(3));
    std::size_t peak = 0;
    for (auto _ : state) {
        peak = quellix::bench::PeakExtraHeap([&] {
            std::optional<Picture> out = quellix::RenderDisplacedPicture(
                input.picture, input.table, 50, quellix::EdgeMode::kClamp, threads);
            benchmark::DoNotOptimize(out);
        });
    }
    state.counters["output_bytes"] = static_cast<double>(input.picture.Bytes());
    state.counters["extra_bytes"] =
        static_cast<double>(peak) - static_cast<double>(input.picture.Bytes());
}
BENCHMARK(BM_PeakExtraHeap)
    ->ArgNames({"w", "h", "rgba", "threads"})
    ->Args({4096, 4096, 0, 0})
    ->Args({4096, 4096, 1, 0})
    ->Args({4096, 4096, 1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
