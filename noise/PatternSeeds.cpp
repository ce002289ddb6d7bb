/*
 * Seeds rand() for each build, from the fixed sequence if there is one and from the clock
 * otherwise, and records the seed only when a table is drawn from it.
 */
#include "noise/PatternSeeds.h"

#include <cstdlib>
#include <utility>

namespace quellix {
namespace {

SeedClock& Clock() {
    static SeedClock clock;
    return clock;
}

std::time_t Now() {
    const SeedClock& clock = Clock();
    return clock ? clock() : std::time(nullptr);
}

}  // namespace

SeedClock SetSeedClock(SeedClock clock) { return std::exchange(Clock(), std::move(clock)); }

PatternSeeds::PatternSeeds(std::optional<std::uint32_t> fixedSeed)
    : m_fixed(fixedSeed.has_value()), m_next(fixedSeed.value_or(0)) {}

void PatternSeeds::SeedGenerator(bool drawsTable) {
    std::uint32_t seed = m_next;
    if (!m_fixed) {
        // With m_current at 1000 and a new seed wanted, a clock still reading 1000 gives 1001;
        // asking again within that second gives 1002.
        seed = static_cast<std::uint32_t>(Now());
        // Within the same second the clock repeats the current seed.
        if (drawsTable && m_newSeedWanted && seed <= m_current) seed = m_current + 1;
    }
    std::srand(seed);
    if (drawsTable) {
        m_current = seed;
        m_newSeedWanted = false;
    }
}

void PatternSeeds::ChooseNewSeed() {
    if (m_fixed) {
        m_next = m_current + 1;
    } else {
        m_newSeedWanted = true;
    }
}

}  // namespace quellix
