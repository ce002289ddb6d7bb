#include "noise/RandomTable.h"

#include <cstdlib>
#include <mutex>

#include "noise/NoisePattern.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

std::mutex& Generator() {
    static std::mutex generator;
    return generator;
}

}  // namespace

std::unique_ptr<RandomTable> DrawRandomTableFor(std::int32_t width, std::int32_t height,
                                                std::uint32_t seed) {
    const std::size_t size = RandomTableSize(width, height);
    auto entries = TryAllocateArray<std::int32_t>(size);
    if (!entries) return nullptr;
    auto table = std::make_unique<RandomTable>();
    {
        const std::lock_guard lock(Generator());
        std::srand(seed);
        DrawRandomTable({entries.get(), size});
    }
    table->seed = seed;
    table->entries = std::move(entries);
    table->size = size;
    return table;
}

}  // namespace quellix
