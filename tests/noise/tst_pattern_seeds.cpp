// The seeds patterns are drawn from: a seeded session repeats, a new pattern
// takes the next seed, and without a seed the clock seeds, each nanosecond
// and process apart; a table is drawn from its seed and from nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "noise/NoisePattern.h"
#include "noise/PatternSeeds.h"
#include "noise/RandomTable.h"
#include "support/SeedClockStub.h"

namespace quellix::test {
namespace {

TEST(PatternSeeds, AFixedSeedGivesNewPicturesTheSeedShownAndNewPatternsCountOnFromIt) {
    const SeedClockStub clock([] { return 1'700'000'000u; });  // never consulted
    const PatternSeeds seeds(1000);
    EXPECT_EQ(seeds.ForNewPicture(std::nullopt), 1000u);
    // The next picture loaded keeps the seed shown, hence its pattern.
    EXPECT_EQ(seeds.ForNewPicture(1000), 1000u);
    EXPECT_EQ(seeds.ForNewPicture(1002), 1002u);
    EXPECT_EQ(seeds.After(1000), 1001u);
    EXPECT_EQ(seeds.After(1001), 1002u);
    EXPECT_EQ(seeds.After(std::numeric_limits<std::uint32_t>::max()), 0u);
}

TEST(PatternSeeds, WithoutOneTheClockSeedsAndANewPatternNeverRepeatsTheLast) {
    const PatternSeeds seeds;
    std::uint32_t now = 5000;
    const SeedClockStub clock([&now] { return now; });
    // Whatever is shown, a new picture's pattern is the clock's.
    EXPECT_EQ(seeds.ForNewPicture(std::nullopt), 5000u);
    EXPECT_EQ(seeds.ForNewPicture(7000), 5000u);
    // A new pattern takes the clock's seed, unless that is the last one again.
    EXPECT_EQ(seeds.After(4999), 5000u);
    EXPECT_EQ(seeds.After(5000), 5001u);
    EXPECT_EQ(seeds.After(9000), 5000u);
    now = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(seeds.After(now), 0u);
}

// Runs started in the same second, or at the same moment, must not share a
// pattern: readings a nanosecond apart and processes apart give seeds of
// their own, and so do the seconds themselves.
TEST(ClockSeeds, EveryNanosecondAndEveryProcessGivesASeedOfItsOwn) {
    constexpr std::uint64_t kSecond = 1'000'000'000;
    const std::uint64_t moment = 1'700'000'000 * kSecond + 123'456'789;
    struct Case {
        const char* name;
        std::uint64_t nanoseconds;
        std::uint32_t process;
    };
    const Case cases[] = {
        {"a nanosecond later", moment + 1, 4242},
        {"the next process", moment, 4243},
        {"a second later", moment + kSecond, 4242},
        {"2^32 ns later", moment + (std::uint64_t{1} << 32), 4242},
        {"process 2^31 apart", moment, 4242u ^ 0x8000'0000u},
    };
    const std::uint32_t base = ClockSeed(moment, 4242);
    EXPECT_EQ(ClockSeed(moment, 4242), base);
    for (const Case& c : cases) EXPECT_NE(ClockSeed(c.nanoseconds, c.process), base) << c.name;

    // A burst of readings within one microsecond, and the first processes of
    // a loop started at one moment: no two alike.
    std::set<std::uint32_t> burst;
    std::set<std::uint32_t> processes;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        burst.insert(ClockSeed(moment + i, 4242));
        processes.insert(ClockSeed(moment, 4242 + i));
    }
    EXPECT_EQ(burst.size(), 1000u);
    EXPECT_EQ(processes.size(), 1000u);
    // Nearby readings spread over the whole 32 bits, not just the low ones.
    const auto [lowest, highest] = std::minmax_element(burst.begin(), burst.end());
    EXPECT_LT(*lowest, 1u << 24);
    EXPECT_GT(*highest, 0xFF00'0000u);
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
