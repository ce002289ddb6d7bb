// The seeds patterns are drawn from: a seeded session repeats, a new pattern
// takes the next seed, and without a seed the clock seeds as it always did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "noise/PatternSeeds.h"

namespace quellix::test {
namespace {

std::vector<int> Draws(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(std::rand());
    return values;
}

std::vector<int> DrawsAfterSeeding(unsigned seed) {
    std::srand(seed);
    return Draws(8);
}

// What the generator gives next equals what `seed` gives.
void ExpectSeededWith(unsigned seed) {
    const std::vector<int> next = Draws(8);
    EXPECT_EQ(next, DrawsAfterSeeding(seed));
}

TEST(PatternSeeds, AFixedSeedSeedsEveryBuildAndNewPatternsCountOnFromIt) {
    PatternSeeds seeds(1000);
    seeds.SeedGenerator(true);
    EXPECT_EQ(seeds.Current(), 1000u);
    ExpectSeededWith(1000);

    // A build that keeps its table (a slider move) changes no seed.
    seeds.SeedGenerator(false);
    EXPECT_EQ(seeds.Current(), 1000u);
    // The next picture loaded gets the same seed, hence the same pattern.
    seeds.SeedGenerator(true);
    ExpectSeededWith(1000);

    seeds.ChooseNewSeed();
    seeds.SeedGenerator(true);
    EXPECT_EQ(seeds.Current(), 1001u);
    ExpectSeededWith(1001);
    seeds.ChooseNewSeed();
    seeds.SeedGenerator(true);
    EXPECT_EQ(seeds.Current(), 1002u);

    PatternSeeds last(4294967295u);
    last.SeedGenerator(true);
    last.ChooseNewSeed();
    last.SeedGenerator(true);
    EXPECT_EQ(last.Current(), 0u);
}

TEST(PatternSeeds, WithoutOneTheClockSeedsAndNewPatternsStillDiffer) {
    PatternSeeds seeds;
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    seeds.SeedGenerator(true);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(seeds.Current(), before);
    EXPECT_LE(seeds.Current(), after);
    ExpectSeededWith(seeds.Current());

    // Far quicker than the clock moves on.
    std::uint32_t previous = seeds.Current();
    for (int i = 0; i < 5; ++i) {
        seeds.ChooseNewSeed();
        seeds.SeedGenerator(true);
        EXPECT_GT(seeds.Current(), previous);
        ExpectSeededWith(seeds.Current());
        previous = seeds.Current();
    }
    // Loading a picture is seeded by the clock again, as it always was.
    seeds.SeedGenerator(true);
    EXPECT_GE(seeds.Current(), before);
    EXPECT_LE(seeds.Current(), static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace
}  // namespace quellix::test
