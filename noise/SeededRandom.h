// A random number generator of its own, seeded like the process's rand():
// SeededRandom(seed) gives the numbers rand() gives after srand(seed), in the
// same order, but holds its state itself (glibc's random_r over a state of
// the size rand()'s has), so that tables of several seeds are drawn at once
// on different threads, with no lock and no effect on rand().
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdint>

namespace quellix {

class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed);
    SeededRandom(const SeededRandom&) = delete;
    SeededRandom& operator=(const SeededRandom&) = delete;

    // 0..RAND_MAX, as rand() would give it next.
    int Next();

private:
    // rand()'s own state is 128 bytes (an additive feedback generator of
    // degree 31); random_r keeps a pointer into this array.
    std::array<char, 128> m_state{};
    random_data m_data{};
};

}  // namespace quellix
