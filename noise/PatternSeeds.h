// The seeds the random patterns are drawn from, so that every pattern shown
// has a known seed and can be had again.
//
// Without a fixed seed each build seeds the generator from the clock, in
// seconds, as it always did: pictures loaded within the same second get the
// same pattern. With one (--seed N) every table is drawn from the current
// seed, N at first, so the same picture, level and seed give the same pattern.
// A new pattern asked for by the user takes the next seed: N + 1, N + 2, ...
// in a seeded session, a clock reading later than the current seed otherwise.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

namespace quellix {

class PatternSeeds {
public:
    explicit PatternSeeds(std::optional<std::uint32_t> fixedSeed = std::nullopt);

    // Seeds rand() for one build of the displacement. When the build draws a
    // new random table (`drawsTable`), that table's seed becomes Current().
    void SeedGenerator(bool drawsTable);
    // The next table is drawn from a seed different from the current one.
    void ChooseNewSeed();
    // The seed of the table drawn last (0 before the first).
    std::uint32_t Current() const { return m_current; }

private:
    bool m_fixed;
    std::uint32_t m_next;  // with a fixed seed: what the next table is drawn from
    std::uint32_t m_current = 0;
    bool m_newSeedWanted = false;
};

// Test seam: the clock unfixed seeds come from (the calendar time in seconds
// by default; an empty function restores it). Returns the previous one.
using SeedClock = std::function<std::time_t()>;
SeedClock SetSeedClock(SeedClock clock);

}  // namespace quellix
