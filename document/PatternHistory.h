// The patterns of a run, as the seeds they were drawn from, in the order they
// were first shown, and which of them is shown now: a step back shows the one
// before, a step forward the one after, and past the last a new seed
// (PatternSeeds: the next one, or a new clock seed). A seed the user types
// joins the end, as a new picture's does, so the order stays that of first
// showing and the steps from it go back through the whole run.
//
// A plain value: a change is made on a copy and the copy put in place once
// the pattern it names has been drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "noise/PatternSeeds.h"

namespace quellix {

class PatternHistory {
public:
    explicit PatternHistory(PatternSeeds seeds = PatternSeeds()) : m_seeds(seeds) {}

    // The seed shown; none before the first pattern.
    std::optional<std::uint32_t> Current() const;
    bool HasPrevious() const { return m_position > 0; }

    // Each makes another seed the one shown and returns it.
    // A new picture's pattern: under a fixed seed the one shown (the fixed
    // seed at first), else the clock's. A seed other than the one shown is
    // added after the last.
    std::uint32_t NewPicture();
    // The seed after the one shown, or past the last a new one, added.
    std::uint32_t Forward();
    // The seed before the one shown; none, and nothing moves, at the first.
    std::optional<std::uint32_t> Back();
    // `seed`, typed by the user: added after the last unless it is the one
    // shown. Under a fixed seed the patterns after it then count on from it,
    // as they do from --seed.
    std::uint32_t Typed(std::uint32_t seed);

private:
    std::uint32_t Append(std::uint32_t seed);

    PatternSeeds m_seeds;
    std::vector<std::uint32_t> m_shown;  // every seed of the run, first first
    std::size_t m_position = 0;          // of the one shown, while there is one
};

}  // namespace quellix
