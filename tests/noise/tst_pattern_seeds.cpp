// The seeds patterns are drawn from: a seeded session repeats, a new pattern
// takes the next seed, and without a seed the clock seeds as it always did;
// a table is drawn from its seed and from nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "noise/NoisePattern.h"
#include "noise/PatternSeeds.h"
#include "noise/RandomTable.h"
#include "support/SeedClockStub.h"

namespace quellix::test {
namespace {

TEST(PatternSeeds, AFixedSeedGivesNewPicturesTheSeedShownAndNewPatternsCountOnFromIt) {
    const SeedClockStub clock([] { return std::time_t{1'700'000'000}; });  // never consulted
    const PatternSeeds seeds(1000);
    EXPECT_EQ(seeds.ForNewPicture(std::nullopt), 1000u);
    // The next picture loaded keeps the seed shown, hence its pattern.
    EXPECT_EQ(seeds.ForNewPicture(1000), 1000u);
    EXPECT_EQ(seeds.ForNewPicture(1002), 1002u);
    EXPECT_EQ(seeds.After(1000), 1001u);
    EXPECT_EQ(seeds.After(1001), 1002u);
    EXPECT_EQ(seeds.After(std::numeric_limits<std::uint32_t>::max()), 0u);
}

TEST(PatternSeeds, WithoutOneTheClockSeedsAndNewPatternsStillDiffer) {
    const PatternSeeds seeds;
    {
        std::time_t now = 5000;
        const SeedClockStub clock([&now] { return now; });
        // Whatever is shown, a new picture's pattern is the clock's.
        EXPECT_EQ(seeds.ForNewPicture(std::nullopt), 5000u);
        EXPECT_EQ(seeds.ForNewPicture(7000), 5000u);
        // Far quicker than the clock moves on, each new pattern has a later seed.
        EXPECT_EQ(seeds.After(4999), 5000u);
        EXPECT_EQ(seeds.After(5000), 5001u);
        EXPECT_EQ(seeds.After(5001), 5002u);
        now = 6000;
        EXPECT_EQ(seeds.After(5002), 6000u);
    }
    // The calendar's seconds once the seam is given back.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t seed = seeds.ForNewPicture(std::nullopt);
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, static_cast<std::uint32_t>(std::time(nullptr)));
}

TEST(RandomTables, AreDrawnFromTheirSeedAlone) {
    auto reference = [](std::size_t size, unsigned seed) {
        std::srand(seed);
        std::vector<std::int32_t> entries(size);
        DrawRandomTable(entries);
        return entries;
    };
    struct Case {
        std::int32_t width, height;
        std::uint32_t seed;
    };
    for (const Case c : {Case{700, 485, 1000}, Case{120, 80, 1001}, Case{3, 900, 7}}) {
        SCOPED_TRACE(c.seed);
        // The generator's state beforehand does not matter.
        std::srand(c.seed + 17);
        std::rand();
        const auto table = DrawRandomTableFor(c.width, c.height, c.seed);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->seed, c.seed);
        const std::vector<std::int32_t> expected =
            reference(RandomTableSize(c.width, c.height), c.seed);
        EXPECT_EQ(std::vector<std::int32_t>(table->Entries().begin(), table->Entries().end()),
                  expected);
        EXPECT_NE(expected, reference(expected.size(), c.seed + 1));
    }
}

}  // namespace
}  // namespace quellix::test
