#include "noise/PatternSeeds.h"

#include <unistd.h>

#include <chrono>
#include <utility>

namespace quellix {
namespace {

SeedClock& Clock() {
    static SeedClock clock;
    return clock;
}

std::uint32_t Now() {
    if (const SeedClock& clock = Clock()) return clock();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return ClockSeed(static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()),
                     static_cast<std::uint32_t>(::getpid()));
}

}  // namespace

std::uint32_t ClockSeed(std::uint64_t nanoseconds, std::uint32_t processId) {
    // SplitMix64's finaliser over the reading offset by the process: for one
    // process a bijection of the reading, whose every input bit flips about
    // half of the output bits; the two halves folded into 32.
    std::uint64_t x = nanoseconds + 0x9E3779B97F4A7C15ull * (std::uint64_t{processId} + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<std::uint32_t>(x ^ (x >> 32));
}

SeedClock SetSeedClock(SeedClock clock) { return std::exchange(Clock(), std::move(clock)); }

std::uint32_t PatternSeeds::ForNewPicture(std::optional<std::uint32_t> shown) const {
    if (m_fixed) return shown.value_or(*m_fixed);
    return Now();
}

std::uint32_t PatternSeeds::After(std::uint32_t last) const {
    if (m_fixed) return last + 1;
    // A clock that gives the last seed again still moves the pattern on.
    const std::uint32_t now = Now();
    return now == last ? last + 1 : now;
}

}  // namespace quellix
