// The clock unfixed pattern seeds come from, replaced for as long as the stub
// lives; needs no toolkit.
#pragma once

#include <utility>

#include "noise/PatternSeeds.h"

namespace quellix::test {

class SeedClockStub {
public:
    explicit SeedClockStub(SeedClock clock) : m_previous(SetSeedClock(std::move(clock))) {}
    ~SeedClockStub() { SetSeedClock(std::move(m_previous)); }
    SeedClockStub(const SeedClockStub&) = delete;
    SeedClockStub& operator=(const SeedClockStub&) = delete;

private:
    SeedClock m_previous;
};

}  // namespace quellix::test
