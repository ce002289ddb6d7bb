// Throughput of the texel filler against memcpy of the same byte count, at
// the built-in picture's size, a full-HD picture and a large 4096 x 4096 one.
// The filler should stay close to memcpy: it only copies rows out of a small
// precomputed sequence.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "noise/NoisePattern.h"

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

BENCHMARK_MAIN();
