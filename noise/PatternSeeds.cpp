#include "noise/PatternSeeds.h"

#include <utility>

namespace quellix {
namespace {

SeedClock& Clock() {
    static SeedClock clock;
    return clock;
}

std::uint32_t Now() {
    const SeedClock& clock = Clock();
    return static_cast<std::uint32_t>(clock ? clock() : std::time(nullptr));
}

}  // namespace

SeedClock SetSeedClock(SeedClock clock) { return std::exchange(Clock(), std::move(clock)); }

std::uint32_t PatternSeeds::ForNewPicture(std::optional<std::uint32_t> shown) const {
    if (m_fixed) return shown.value_or(*m_fixed);
    return Now();
}

std::uint32_t PatternSeeds::After(std::uint32_t last) const {
    if (m_fixed) return last + 1;
    // Within the same second the clock repeats the last seed.
    const std::uint32_t now = Now();
    return now <= last ? last + 1 : now;
}

}  // namespace quellix
