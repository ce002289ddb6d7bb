// The seeds patterns are drawn from: a seeded session repeats, a new pattern
// takes the next seed, and without a seed the clock seeds, each nanosecond
// and process apart; a table is drawn from its seed and from nothing else,
// with rand()'s numbers from a generator of its own, on any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "noise/NoisePattern.h"
#include "noise/PatternSeeds.h"
#include "noise/RandomTable.h"
#include "noise/SeededRandom.h"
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

// A generator of its own gives rand()'s numbers after srand(seed), for
// seeds across the whole 32 bits (0 is seeded as 1 by both), long enough to
// pass the 34 numbers the generator's start discards and its 31-word lag.
TEST(SeededRandom, GivesTheNumbersRandGivesAfterSrandForEverySeed) {
    std::vector<std::uint32_t> seeds = {0,  1,        2,
                                        77, 1u << 31, std::numeric_limits<std::uint32_t>::max()};
    std::mt19937 pick(12345);
    for (int i = 0; i < 2000; ++i) seeds.push_back(static_cast<std::uint32_t>(pick()));
    for (const std::uint32_t seed : seeds) {
        SeededRandom own(seed);
        std::srand(seed);
        for (int n = 0; n < 200; ++n) {
            const int expected = std::rand();
            ASSERT_EQ(own.Next(), expected) << "seed " << seed << ", number " << n;
        }
    }
}

// Tables drawn on eight threads at once, each many seeds in turn, are the
// tables srand() and rand() give one at a time, and rand() goes on as if
// nothing had been drawn.
TEST(RandomTables, DrawnOnManyThreadsAtOnceAreTheTablesOfRand) {
    constexpr int kThreads = 8;
    constexpr std::uint32_t kSeedsEach = 200;
    constexpr std::int32_t kWidth = 1920;
    std::vector<std::vector<std::vector<std::int32_t>>> drawn(kThreads);
    std::srand(99);
    const int before = std::rand();
    std::srand(99);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (std::uint32_t i = 0; i < kSeedsEach; ++i) {
                    const auto table = DrawRandomTableFor(kWidth, 1080, t * 1'000'003u + i * 7919u);
                    drawn[t].emplace_back(table->Entries().begin(), table->Entries().end());
                }
            });
        }
    }
    EXPECT_EQ(std::rand(), before) << "drawing a table moved rand()'s own generator";
    for (int t = 0; t < kThreads; ++t) {
        for (std::uint32_t i = 0; i < kSeedsEach; ++i) {
            std::srand(t * 1'000'003u + i * 7919u);
            std::vector<std::int32_t> expected(kWidth);
            DrawRandomTable(expected);
            ASSERT_EQ(drawn[t][i], expected) << "thread " << t << ", table " << i;
        }
    }
}

}  // namespace
}  // namespace quellix::test
