/*
 * Draws the random lookup table for one picture size and seed, giving null when the entries cannot
 * be allocated.
 */
#include "noise/RandomTable.h"

#include "noise/NoisePattern.h"
#include "noise/SeededRandom.h"
#include "seams/Allocation.h"

namespace quellix {

std::unique_ptr<RandomTable> DrawRandomTableFor(std::int32_t width, std::int32_t height,
                                                std::uint32_t seed) {
    // A 640 x 100 picture takes 640 entries, a 100 x 50 one 256.
    const std::size_t size = RandomTableSize(width, height);
    auto entries = TryAllocateArray<std::int32_t>(size);
    if (!entries) return nullptr;
    auto table = std::make_unique<RandomTable>();
    SeededRandom random(seed);
    DrawRandomTable({entries.get(), size}, random);
    table->seed = seed;
    table->entries = std::move(entries);
    table->size = size;
    return table;
}

}  // namespace quellix
