// The random lookup table a displacement pattern is made from, with the seed
// it was drawn from: with the level, all that is needed to make the pattern's
// texels again, on the GPU's side or the CPU's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quellix {

struct RandomTable {
    std::uint32_t seed = 0;
    std::unique_ptr<std::int32_t[]> entries;
    std::size_t size = 0;

    std::span<const std::int32_t> Entries() const { return {entries.get(), size}; }
};

// Draws a new table for a width x height picture (RandomTableSize entries):
// the entries DrawRandomTable draws after srand(seed), from a generator of
// the table's own, so that any number of threads draw tables at once and
// rand() is left alone. Null when memory is short.
std::unique_ptr<RandomTable> DrawRandomTableFor(std::int32_t width, std::int32_t height,
                                                std::uint32_t seed);

}  // namespace quellix
