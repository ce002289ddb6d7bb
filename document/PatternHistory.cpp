/*
 * Keeps a list of seeds and an index into it. Steps move the index, and only Append lengthens the
 * list, so no seed is dropped or reordered.
 */
#include "document/PatternHistory.h"

namespace quellix {

std::optional<std::uint32_t> PatternHistory::Current() const {
    if (m_shown.empty()) return std::nullopt;
    return m_shown[m_position];
}

std::uint32_t PatternHistory::Append(std::uint32_t seed) {
    m_shown.push_back(seed);
    m_position = m_shown.size() - 1;
    return seed;
}

std::uint32_t PatternHistory::NewPicture() {
    const std::optional<std::uint32_t> shown = Current();
    const std::uint32_t seed = m_seeds.ForNewPicture(shown);
    // A load that gets the seed shown keeps the pattern, and so the history.
    if (seed == shown) return seed;
    return Append(seed);
}

std::uint32_t PatternHistory::Typed(std::uint32_t seed) {
    if (seed == Current()) return seed;
    return Append(seed);
}

std::uint32_t PatternHistory::Forward() {
    if (m_shown.empty()) return Append(m_seeds.ForNewPicture(std::nullopt));
    // With seeds 5, 6, 7 and position 0 this gives 6; at position 2 the seed from After(7) is
    // appended.
    if (m_position + 1 < m_shown.size()) return m_shown[++m_position];
    return Append(m_seeds.After(m_shown.back()));
}

std::optional<std::uint32_t> PatternHistory::Back() {
    // Position 0 also covers the empty list, so the decrement cannot wrap.
    if (m_position == 0) return std::nullopt;
    return m_shown[--m_position];
}

}  // namespace quellix
