// The seeds the random patterns are drawn from, so that every pattern shown
// has a known seed and can be had again.
//
// Without a fixed seed a new pattern takes the clock, in seconds, as it always
// did: pictures loaded within the same second get the same pattern. With one
// (--seed N) a new picture's pattern is drawn from the seed shown, N at first,
// so the same picture, level and seed give the same pattern. A new pattern
// asked for by the user takes the next seed: N + 1, N + 2, ... in a seeded
// session, a clock reading later than the last seed otherwise.
#pragma once

#include <cstdint>
#include <ctime>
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
    // The seed of a new pattern after the one drawn from `last`.
    std::uint32_t After(std::uint32_t last) const;

private:
    std::optional<std::uint32_t> m_fixed;
};

// Test seam: the clock unfixed seeds come from (the calendar time in seconds
// by default; an empty function restores it). Returns the previous one.
using SeedClock = std::function<std::time_t()>;
SeedClock SetSeedClock(SeedClock clock);

}  // namespace quellix
