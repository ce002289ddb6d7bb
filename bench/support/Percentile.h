// The value at share `p` (0..1) of the sorted values, by nearest rank below.
#pragma once

#include <algorithm>
#include <vector>

namespace quellix::bench {

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace quellix::bench
