// The seeds the random patterns are drawn from, so that every pattern shown
// has a known seed and can be had again.
//
// Without a fixed seed a new pattern takes a seed from the clock: its reading
// in nanoseconds mixed with the process id, so that runs started in the same
// second, even at the same moment, get patterns of their own. With one
// (--seed N) a new picture's pattern is drawn from the seed shown, N at first,
// so the same picture, level and seed give the same pattern. A new pattern
// asked for by the user takes the next seed: N + 1, N + 2, ... in a seeded
// session, a new clock seed otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quellix {

class PatternSeeds {
public:
    explicit PatternSeeds(std::optional<std::uint32_t> fixedSeed = std::nullopt)
        : m_fixed(fixedSeed) {}

    // The seed of a new picture's pattern while the pattern of `shown` is
    // shown (none before the first).
    std::uint32_t ForNewPicture(std::optional<std::uint32_t> shown) const;
    // The seed of a new pattern after the one drawn from `last`; never `last`
    // itself.
    std::uint32_t After(std::uint32_t last) const;

private:
    std::optional<std::uint32_t> m_fixed;
};

// A 32-bit seed from a clock reading in nanoseconds and a process id. Every
// bit of both reaches the seed: readings a nanosecond apart, or the same
// reading in two processes, give different seeds.
std::uint32_t ClockSeed(std::uint64_t nanoseconds, std::uint32_t processId);

// Test seam: the clock unfixed seeds come from (by default ClockSeed of the
// calendar clock and this process's id; an empty function restores it).
// Returns the previous one.
using SeedClock = std::function<std::uint32_t()>;
SeedClock SetSeedClock(SeedClock clock);

}  // namespace quellix
