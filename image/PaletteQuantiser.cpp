#include "image/PaletteQuantiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "image/BandPipeline.h"

namespace quellix {
namespace {

constexpr int kCellBits = 5;
constexpr int kCellShift = 8 - kCellBits;
constexpr std::size_t kCells = std::size_t{1} << (3 * kCellBits);
constexpr std::array<int, 3> kWeights = {2, 4, 3};
// The weighted distance from a cell's centre to its farthest colour.
const double kCellRadius =
    ((1 << kCellShift) - 1) / 2.0 * std::sqrt(static_cast<double>(kWeights[0] + kWeights[1] + kWeights[2]));
constexpr std::size_t kExactSlots = 1024;
constexpr std::size_t kMostExact = 256;
constexpr int kMeansRounds = 4;
constexpr std::uint32_t kOccupied = 0x01000000;

std::size_t CellOf(int r, int g, int b) {
    return static_cast<std::size_t>(r >> kCellShift) << (2 * kCellBits) |
           static_cast<std::size_t>(g >> kCellShift) << kCellBits |
           static_cast<std::size_t>(b >> kCellShift);
}

struct Point {
    std::array<double, 3> mean{};
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sum{};
};

double Distance(const std::array<double, 3>& a, const PaletteColour& p) {
    const double dr = a[0] - p.r, dg = a[1] - p.g, db = a[2] - p.b;
    return kWeights[0] * dr * dr + kWeights[1] * dg * dg + kWeights[2] * db * db;
}

std::size_t NearestOf(const std::array<double, 3>& colour, const std::vector<PaletteColour>& palette) {
    std::size_t best = 0;
    double bestDistance = Distance(colour, palette[0]);
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const double d = Distance(colour, palette[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Work split into `count` parts run on `threads`, each part in a slot of
// its own (part % slots) that no two parts use at once.
bool ForParts(std::size_t count, unsigned threads, std::size_t slots,
              const std::function<bool(std::size_t part, std::size_t slot)>& work) {
    return RunOrderedBands(count, threads, slots, work,
                           [](std::size_t, std::size_t) { return true; });
}

// A box of points[begin, end) and its weighted squared error.
struct Box {
    std::size_t begin;
    std::size_t end;
    double error;
};

double ErrorOf(const std::array<double, 3>& sum, const std::array<double, 3>& squares, double n) {
    double error = 0;
    for (int c = 0; c < 3; ++c) error += kWeights[c] * (squares[c] - sum[c] * sum[c] / n);
    return std::max(0.0, error);
}

double BoxError(const std::vector<Point>& points, std::size_t begin, std::size_t end) {
    std::array<double, 3> sum{}, squares{};
    double n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double w = static_cast<double>(points[i].count);
        for (int c = 0; c < 3; ++c) {
            sum[c] += w * points[i].mean[c];
            squares[c] += w * points[i].mean[c] * points[i].mean[c];
        }
        n += w;
    }
    return ErrorOf(sum, squares, n);
}

// Where a box sorted along one channel is best cut: the index and the error
// left in both halves.
std::pair<std::size_t, double> BestCut(const std::vector<Point>& points, std::size_t begin,
                                       std::size_t end) {
    std::array<double, 3> totalSum{}, totalSquares{};
    double total = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double w = static_cast<double>(points[i].count);
        for (int c = 0; c < 3; ++c) {
            totalSum[c] += w * points[i].mean[c];
            totalSquares[c] += w * points[i].mean[c] * points[i].mean[c];
        }
        total += w;
    }
    std::array<double, 3> sum{}, squares{};
    double n = 0;
    std::pair<std::size_t, double> best{begin + 1, HUGE_VAL};
    for (std::size_t i = begin; i + 1 < end; ++i) {
        const double w = static_cast<double>(points[i].count);
        for (int c = 0; c < 3; ++c) {
            sum[c] += w * points[i].mean[c];
            squares[c] += w * points[i].mean[c] * points[i].mean[c];
        }
        n += w;
        std::array<double, 3> restSum{}, restSquares{};
        for (int c = 0; c < 3; ++c) {
            restSum[c] = totalSum[c] - sum[c];
            restSquares[c] = totalSquares[c] - squares[c];
        }
        const double error = ErrorOf(sum, squares, n) + ErrorOf(restSum, restSquares, total - n);
        if (error < best.second) best = {i + 1, error};
    }
    return best;
}

void SortAlong(std::vector<Point>& points, std::size_t begin, std::size_t end, int channel) {
    std::sort(points.begin() + static_cast<std::ptrdiff_t>(begin),
              points.begin() + static_cast<std::ptrdiff_t>(end),
              [channel](const Point& a, const Point& b) {
                  if (a.mean[channel] != b.mean[channel]) return a.mean[channel] < b.mean[channel];
                  return a.sum < b.sum;  // a fixed order for ties
              });
}

std::vector<PaletteColour> MedianCut(std::vector<Point>& points, std::size_t most) {
    std::vector<Box> boxes = {{0, points.size(), BoxError(points, 0, points.size())}};
    while (boxes.size() < most) {
        const auto widest = std::max_element(
            boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.error < b.error; });
        if (widest->end - widest->begin < 2 || widest->error <= 0) break;
        const Box box = *widest;
        int bestChannel = 0;
        std::pair<std::size_t, double> bestCut{0, HUGE_VAL};
        for (int c = 0; c < 3; ++c) {
            SortAlong(points, box.begin, box.end, c);
            const auto cut = BestCut(points, box.begin, box.end);
            if (cut.second < bestCut.second) {
                bestCut = cut;
                bestChannel = c;
            }
        }
        SortAlong(points, box.begin, box.end, bestChannel);
        *widest = {box.begin, bestCut.first, BoxError(points, box.begin, bestCut.first)};
        boxes.push_back({bestCut.first, box.end, BoxError(points, bestCut.first, box.end)});
    }
    std::vector<PaletteColour> palette;
    for (const Box& box : boxes) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t n = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += points[i].sum[c];
            n += points[i].count;
        }
        const auto mean = [&](int c) { return static_cast<std::uint8_t>((sum[c] + n / 2) / n); };
        palette.push_back({mean(0), mean(1), mean(2)});
    }
    return palette;
}

// Lloyd's rounds: each colour moves to the mean of the points nearest it.
// Integer sums, so that the outcome is the same on any number of threads.
void RefineMeans(const std::vector<Point>& points, std::vector<PaletteColour>& palette,
                 unsigned threads) {
    constexpr std::size_t kPart = 512;
    const std::size_t parts = (points.size() + kPart - 1) / kPart;
    const std::size_t slots = std::max<std::size_t>(1, threads);
    struct Sums {
        std::uint64_t n = 0;
        std::array<std::uint64_t, 3> sum{};
    };
    for (int round = 0; round < kMeansRounds; ++round) {
        std::vector<std::vector<Sums>> perSlot(slots, std::vector<Sums>(palette.size()));
        ForParts(parts, threads, slots, [&](std::size_t part, std::size_t slot) {
            const std::size_t end = std::min(points.size(), (part + 1) * kPart);
            for (std::size_t i = part * kPart; i < end; ++i) {
                Sums& s = perSlot[slot][NearestOf(points[i].mean, palette)];
                s.n += points[i].count;
                for (int c = 0; c < 3; ++c) s.sum[c] += points[i].sum[c];
            }
            return true;
        });
        bool moved = false;
        for (std::size_t k = 0; k < palette.size(); ++k) {
            Sums total;
            for (const auto& slot : perSlot) {
                total.n += slot[k].n;
                for (int c = 0; c < 3; ++c) total.sum[c] += slot[k].sum[c];
            }
            if (total.n == 0) continue;  // nothing nearest: stays where it is
            const auto mean = [&](int c) {
                return static_cast<std::uint8_t>((total.sum[c] + total.n / 2) / total.n);
            };
            const PaletteColour next{mean(0), mean(1), mean(2)};
            moved = moved || !(next == palette[k]);
            palette[k] = next;
        }
        if (!moved) break;
    }
}

}  // namespace

ColourCensus::ColourCensus() : m_cells(kCells), m_exact(kExactSlots, 0) {}

bool ColourCensus::NoteExact(std::uint32_t rgb) {
    const std::uint32_t word = rgb | kOccupied;
    std::size_t slot = (rgb * 2654435761u) >> 22;  // 10 bits: kExactSlots
    while (m_exact[slot] != 0) {
        if (m_exact[slot] == word) return true;
        slot = (slot + 1) % kExactSlots;
    }
    if (m_exactCount == kMostExact) return false;
    m_exact[slot] = word;
    ++m_exactCount;
    return true;
}

void ColourCensus::AddRow(const std::uint8_t* rgba, std::int32_t width, bool dropClear) {
    for (std::int32_t x = 0; x < width; ++x, rgba += 4) {
        if (dropClear && rgba[3] < 128) continue;
        Cell& cell = m_cells[CellOf(rgba[0], rgba[1], rgba[2])];
        ++cell.count;
        cell.r += rgba[0];
        cell.g += rgba[1];
        cell.b += rgba[2];
        if (!m_many) {
            const std::uint32_t rgb = std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
            m_many = !NoteExact(rgb);
        }
    }
}

void ColourCensus::Merge(const ColourCensus& other) {
    for (std::size_t i = 0; i < kCells; ++i) {
        m_cells[i].count += other.m_cells[i].count;
        m_cells[i].r += other.m_cells[i].r;
        m_cells[i].g += other.m_cells[i].g;
        m_cells[i].b += other.m_cells[i].b;
    }
    m_many = m_many || other.m_many;
    for (std::size_t i = 0; i < kExactSlots && !m_many; ++i) {
        if (other.m_exact[i] != 0) m_many = !NoteExact(other.m_exact[i] & ~kOccupied);
    }
}

std::vector<PaletteColour> ColourCensus::MakePalette(std::size_t most, unsigned threads) const {
    most = std::clamp<std::size_t>(most, 1, 256);
    if (!m_many && m_exactCount <= most) {
        std::vector<std::uint32_t> exact;
        for (std::uint32_t word : m_exact) {
            if (word != 0) exact.push_back(word & ~kOccupied);
        }
        std::sort(exact.begin(), exact.end());
        std::vector<PaletteColour> palette;
        for (std::uint32_t rgb : exact) {
            palette.push_back({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb)});
        }
        if (palette.empty()) palette.push_back({});
        return palette;
    }
    std::vector<Point> points;
    for (const Cell& cell : m_cells) {
        if (cell.count == 0) continue;
        Point p;
        p.count = cell.count;
        p.sum = {cell.r, cell.g, cell.b};
        for (int c = 0; c < 3; ++c) p.mean[c] = static_cast<double>(p.sum[c]) / static_cast<double>(p.count);
        points.push_back(p);
    }
    std::vector<PaletteColour> palette = MedianCut(points, most);
    RefineMeans(points, palette, threads);
    return palette;
}

PaletteMap::PaletteMap(std::vector<PaletteColour> palette, unsigned threads)
    : m_palette(std::move(palette)), m_cellStart(kCells + 1, 0) {
    if (m_palette.empty()) m_palette.push_back({});
    // Entries that can be nearest to some colour of a cell: within the
    // nearest one's distance from its centre plus twice the cell's radius.
    constexpr std::size_t kPart = 256;
    const std::size_t parts = kCells / kPart;
    std::vector<std::vector<std::uint8_t>> found(parts);
    std::vector<std::uint32_t> counts(kCells, 0);
    ForParts(parts, threads, std::max<std::size_t>(1, threads), [&](std::size_t part, std::size_t) {
        std::vector<std::pair<double, std::uint8_t>> near;
        for (std::size_t cell = part * kPart; cell < (part + 1) * kPart; ++cell) {
            const double half = ((1 << kCellShift) - 1) / 2.0;
            const std::array<double, 3> centre = {
                static_cast<double>((cell >> (2 * kCellBits)) << kCellShift) + half,
                static_cast<double>(((cell >> kCellBits) & ((1u << kCellBits) - 1)) << kCellShift) + half,
                static_cast<double>((cell & ((1u << kCellBits) - 1)) << kCellShift) + half};
            near.clear();
            double nearest = HUGE_VAL;
            for (std::size_t i = 0; i < m_palette.size(); ++i) {
                const double d = Distance(centre, m_palette[i]);
                nearest = std::min(nearest, d);
                near.emplace_back(d, static_cast<std::uint8_t>(i));
            }
            const double reach = std::sqrt(nearest) + 2 * kCellRadius + 1e-6;
            const double bound = reach * reach;
            std::stable_sort(near.begin(), near.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [d, i] : near) {
                if (d > bound) break;
                found[part].push_back(i);
                ++counts[cell];
            }
        }
        return true;
    });
    for (std::size_t cell = 0; cell < kCells; ++cell) m_cellStart[cell + 1] = m_cellStart[cell] + counts[cell];
    m_candidates.reserve(m_cellStart[kCells]);
    for (const auto& part : found) m_candidates.insert(m_candidates.end(), part.begin(), part.end());
}

std::uint8_t PaletteMap::Nearest(int r, int g, int b) const {
    const std::size_t cell = CellOf(r, g, b);
    const std::uint8_t* candidate = m_candidates.data() + m_cellStart[cell];
    const std::uint8_t* end = m_candidates.data() + m_cellStart[cell + 1];
    std::uint8_t best = *candidate;
    int bestDistance = std::numeric_limits<int>::max();
    for (; candidate != end; ++candidate) {
        const PaletteColour& p = m_palette[*candidate];
        const int dr = r - p.r, dg = g - p.g, db = b - p.b;
        const int d = kWeights[0] * dr * dr + kWeights[1] * dg * dg + kWeights[2] * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = *candidate;
        }
    }
    return best;
}

RowDitherer::RowDitherer(const PaletteMap& map, std::int32_t width, int clearIndex)
    : m_map(map),
      m_width(width),
      m_clearIndex(clearIndex),
      m_current((static_cast<std::size_t>(width) + 2) * 3, 0),
      m_next((static_cast<std::size_t>(width) + 2) * 3, 0) {}

void RowDitherer::Reset() {
    std::fill(m_current.begin(), m_current.end(), 0);
    std::fill(m_next.begin(), m_next.end(), 0);
}

void RowDitherer::Row(const std::uint8_t* rgba, bool rightToLeft, std::uint8_t* out) {
    const std::vector<PaletteColour>& palette = m_map.Palette();
    const std::ptrdiff_t step = rightToLeft ? -1 : 1;
    std::ptrdiff_t x = rightToLeft ? m_width - 1 : 0;
    // Pixel x's error is at (x + 1) * 3: one pixel of margin on each side.
    std::int32_t* here = m_current.data() + 3;
    std::int32_t* below = m_next.data() + 3;
    for (std::int32_t i = 0; i < m_width; ++i, x += step) {
        const std::uint8_t* pixel = rgba + x * 4;
        if (m_clearIndex >= 0 && pixel[3] < 128) {
            out[x] = static_cast<std::uint8_t>(m_clearIndex);
            continue;  // nothing seen, nothing carried
        }
        std::int32_t* error = here + x * 3;
        int value[3];
        for (int c = 0; c < 3; ++c) value[c] = std::clamp(pixel[c] + ((error[c] + 8) >> 4), 0, 255);
        const std::uint8_t index = m_map.Nearest(value[0], value[1], value[2]);
        out[x] = index;
        const PaletteColour& chosen = palette[index];
        const int left[3] = {value[0] - chosen.r, value[1] - chosen.g, value[2] - chosen.b};
        std::int32_t* ahead = here + (x + step) * 3;
        std::int32_t* behindBelow = below + (x - step) * 3;
        std::int32_t* straightBelow = below + x * 3;
        std::int32_t* aheadBelow = below + (x + step) * 3;
        for (int c = 0; c < 3; ++c) {
            ahead[c] += left[c] * 7;
            behindBelow[c] += left[c] * 3;
            straightBelow[c] += left[c] * 5;
            aheadBelow[c] += left[c];
        }
    }
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
}

}  // namespace quellix
