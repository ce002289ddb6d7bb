#include "noise/SeededRandom.h"

namespace quellix {

SeededRandom::SeededRandom(std::uint32_t seed) {
    // initstate_r reads the (zeroed) data's old state before it takes the
    // new one, and seeds it as srand() seeds rand()'s.
    initstate_r(seed, m_state.data(), m_state.size(), &m_data);
}

int SeededRandom::Next() {
    std::int32_t value = 0;
    random_r(&m_data, &value);
    return value;
}

}  // namespace quellix
