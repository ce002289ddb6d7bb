// Throughput of the texel filler against memcpy of the same byte count, at
// the built-in picture's size, a full-HD picture and a large 4096 x 4096 one.
// The filler should stay close to memcpy: it only copies rows out of a small
// precomputed sequence.
//
// And the random tables of 30 frames of a full-HD picture (30 seeds), drawn
// as the program draws them (DrawRandomTableFor: a generator of each
// table's own) on 1, 4 and all threads at once, against the same tables
// drawn with srand() and rand() under one lock, as they were: the floor of
// a process-wide generator, which no number of threads speeds up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "noise/NoisePattern.h"
#include "noise/RandomTable.h"

namespace {

void SetSizeArgs(benchmark::internal::Benchmark* b) {
    b->Args({700, 485})->Args({1920, 1080})->Args({4096, 4096});
}

void BM_FillNoiseTexels(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    std::vector<std::int32_t> table(quellix::RandomTableSize(width, height));
    std::srand(1);
    quellix::DrawRandomTable(table);
    quellix::GradientTable gradients;
    quellix::FillGradients(gradients);
    // Touched beforehand so page faults stay out of the timing, as for memcpy.
    std::vector<std::uint8_t> texels(*quellix::NoiseTexelBytes(width, height), 1);

    for (auto _ : state) {
        const bool ok = quellix::FillNoiseTexels(texels, width, height, table, gradients, 50);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(texels.size()));
}
BENCHMARK(BM_FillNoiseTexels)->Apply(SetSizeArgs);

void BM_Memcpy(benchmark::State& state) {
    const auto bytes = *quellix::NoiseTexelBytes(static_cast<std::int32_t>(state.range(0)),
                                                 static_cast<std::int32_t>(state.range(1)));
    std::vector<std::uint8_t> from(bytes, 2);
    std::vector<std::uint8_t> to(bytes, 1);

    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Apply(SetSizeArgs);

}  // namespace

constexpr std::uint32_t kFrames = 30;

// Draws the 30 tables on `threads` threads, each taking the next seed.
template <class Draw>
void DrawTables(unsigned threads, Draw draw) {
    std::atomic<std::uint32_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::uint32_t seed; (seed = next++) < kFrames;) draw(seed);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

unsigned Threads(benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<unsigned>(state.range(0))
                              : std::max(1u, std::thread::hardware_concurrency());
}

void BM_RandomTables_OwnGenerators(benchmark::State& state) {
    const unsigned threads = Threads(state);
    for (auto _ : state) {
        DrawTables(threads, [](std::uint32_t seed) {
            benchmark::DoNotOptimize(quellix::DrawRandomTableFor(1920, 1080, seed));
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
    state.SetLabel(std::to_string(threads) + " threads, 30 tables of 1920x1080");
}
BENCHMARK(BM_RandomTables_OwnGenerators)->Arg(1)->Arg(4)->Arg(0)->UseRealTime();

void BM_RandomTables_RandUnderOneLock(benchmark::State& state) {
    const unsigned threads = Threads(state);
    std::mutex generator;
    for (auto _ : state) {
        DrawTables(threads, [&](std::uint32_t seed) {
            std::vector<std::int32_t> table(quellix::RandomTableSize(1920, 1080));
            const std::lock_guard lock(generator);
            std::srand(seed);
            quellix::DrawRandomTable(table);
            benchmark::DoNotOptimize(table.data());
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
    state.SetLabel(std::to_string(threads) + " threads, 30 tables of 1920x1080");
}
BENCHMARK(BM_RandomTables_RandUnderOneLock)->Arg(1)->Arg(4)->Arg(0)->UseRealTime();

BENCHMARK_MAIN();
