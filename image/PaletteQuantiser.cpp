/*
 * Reduces a picture to a palette and puts its rows onto it. A ColourCensus is filled by AddRow and
 * joined to others by Merge; MakePalette then returns the exact colours if they fit, or else runs
 * MedianCut, RefineMeans and ReachTheFaces over the means of the occupied cells. A PaletteMap
 * built from those colours lists, for each small cube of colours, the entries worth comparing, and
 * RowDitherer asks it for an entry per pixel while it carries errors from row to row. Integer sums
 * and fixed rules for ties keep the outcome free of pixel order and thread count.
 */
#include "image/PaletteQuantiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "image/BandPipeline.h"

namespace quellix {
namespace {

// The census counts colours in cells of 5 bits a channel; the map finds
// nearest entries through finer ones, which hold fewer candidates each.
constexpr int kCellBits = 5;
// A census cell spans 8 values of each channel, a map cell 4.
constexpr int kCellShift = 8 - kCellBits;
constexpr std::size_t kCells = std::size_t{1} << (3 * kCellBits);
constexpr int kMapBits = 6;
constexpr int kMapShift = 8 - kMapBits;
constexpr std::size_t kMapCells = std::size_t{1} << (3 * kMapBits);
// The weights sum to 9, so the largest distance is 9 * 255 * 255 = 585225 and integer distances
// fit an int with ease.
constexpr std::array<int, 3> kWeights = {2, 4, 3};
// A power of two that NoteExact's shift relies on: change one and the other must follow. At four
// times kMostExact the table is at most a quarter full, so a search for a colour soon meets an
// empty slot.
constexpr std::size_t kExactSlots = 1024;
constexpr std::size_t kMostExact = 256;
constexpr int kMeansRounds = 4;
// A bit above the 24 of the colour, without which black (0) would look like an empty slot.
constexpr std::uint32_t kOccupied = 0x01000000;
// Along each channel and each diagonal of the cube, both ways: how far a
// colour reaches is the sum of its channels, each taken as c or 255 - c.
constexpr std::array<std::array<int, 3>, 14> kAxes = {{
    {1, 0, 0},
    {-1, 0, 0},
    {0, 1, 0},
    {0, -1, 0},
    {0, 0, 1},
    {0, 0, -1},
    {1, 1, 1},
    {-1, -1, -1},
    {1, 1, -1},
    {-1, -1, 1},
    {1, -1, 1},
    {-1, 1, -1},
    {-1, 1, 1},
    {1, -1, -1},
}};

// For direction (1, 1, -1) the colour (200, 100, 50) reaches 200 + 100 + 205 = 505. Taking 255 - c
// for the backward channels keeps the result from going below 0, which leaves -1 free to mean that
// no colour was seen.
int Reach(const std::array<int, 3>& direction, const std::uint8_t* rgb) {
    int reach = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        if (direction[c] > 0) reach += rgb[c];
        if (direction[c] < 0) reach += 255 - rgb[c];
    }
    return reach;
}

// Red takes the highest bits: (255, 0, 8) gives 31 << 10 | 0 << 5 | 1 = 31745. Channels must lie
// in 0 to 255, or the index leaves the table.
std::size_t CellOf(int r, int g, int b) {
    return static_cast<std::size_t>(r >> kCellShift) << (2 * kCellBits) |
           static_cast<std::size_t>(g >> kCellShift) << kCellBits |
           static_cast<std::size_t>(b >> kCellShift);
}

// The PaletteMap constructor takes this index apart again, so the order of the channels must agree
// with it: (255, 0, 8) gives 63 << 12 | 0 << 6 | 2 = 258050.
std::size_t MapCellOf(int r, int g, int b) {
    return static_cast<std::size_t>(r >> kMapShift) << (2 * kMapBits) |
           static_cast<std::size_t>(g >> kMapShift) << kMapBits |
           static_cast<std::size_t>(b >> kMapShift);
}

// An occupied census cell as the clustering sees it. The mean serves for distances and sorting,
// the integer sums for new colours, so that these do not depend on the order of adding. The count
// is never 0, since MakePalette passes over empty cells.
struct Point {
    std::array<double, 3> mean{};
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sum{};
};

// The square root is left out: distances are only compared, and the order is the same without it.
double Distance(const std::array<double, 3>& a, const PaletteColour& p) {
    const double dr = a[0] - p.r, dg = a[1] - p.g, db = a[2] - p.b;
    return kWeights[0] * dr * dr + kWeights[1] * dg * dg + kWeights[2] * db * db;
}

// Compares every entry, and so needs a palette that is not empty. On a tie the lower index wins.
std::size_t NearestOf(const std::array<double, 3>& colour,
                      const std::vector<PaletteColour>& palette) {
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
    // The work leaves its results in storage the caller set up, so the second callback has nothing
    // to do but answer true.
    return RunOrderedBands(count, threads, slots, work,
                           [](std::size_t, std::size_t) { return true; });
}

// A box of points[begin, end) and its weighted squared error.
struct Box {
    std::size_t begin;
    std::size_t end;
    double error;
};

// Uses the sum of squares less the squared sum over n, which equals the squared distances from the
// mean: for 10 and 20 that is 500 - 900 / 2 = 50, or 25 + 25. Rounding can bring the difference
// just below 0, hence the max. n must not be 0.
double ErrorOf(const std::array<double, 3>& sum, const std::array<double, 3>& squares, double n) {
    double error = 0;
    for (std::size_t c = 0; c < 3; ++c) error += kWeights[c] * (squares[c] - sum[c] * sum[c] / n);
    return std::max(0.0, error);
}

// Each point weighs as many times as it has pixels; the spread of the colours inside a census cell
// is not counted.
double BoxError(const std::vector<Point>& points, std::size_t begin, std::size_t end) {
    std::array<double, 3> sum{}, squares{};
    double n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double w = static_cast<double>(points[i].count);
        for (std::size_t c = 0; c < 3; ++c) {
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
        for (std::size_t c = 0; c < 3; ++c) {
            totalSum[c] += w * points[i].mean[c];
            totalSquares[c] += w * points[i].mean[c] * points[i].mean[c];
        }
        total += w;
    }
    // Left sums grow by one point a step and the right ones are the totals less the left, so one
    // pass judges every cut.
    std::array<double, 3> sum{}, squares{};
    double n = 0;
    std::pair<std::size_t, double> best{begin + 1, HUGE_VAL};
    // Stops before the last point, so that neither half is ever empty; the box must hold at least
    // two points.
    for (std::size_t i = begin; i + 1 < end; ++i) {
        const double w = static_cast<double>(points[i].count);
        for (std::size_t c = 0; c < 3; ++c) {
            sum[c] += w * points[i].mean[c];
            squares[c] += w * points[i].mean[c] * points[i].mean[c];
        }
        n += w;
        std::array<double, 3> restSum{}, restSquares{};
        for (std::size_t c = 0; c < 3; ++c) {
            restSum[c] = totalSum[c] - sum[c];
            restSquares[c] = totalSquares[c] - squares[c];
        }
        const double error = ErrorOf(sum, squares, n) + ErrorOf(restSum, restSquares, total - n);
        if (error < best.second) best = {i + 1, error};
    }
    return best;
}

void SortAlong(std::vector<Point>& points, std::size_t begin, std::size_t end,
               std::size_t channel) {
    std::sort(points.begin() + static_cast<std::ptrdiff_t>(begin),
              points.begin() + static_cast<std::ptrdiff_t>(end),
              [channel](const Point& a, const Point& b) {
                  // Means are compared first; equal ones need a second key, as std::sort may leave
                  // equal elements in any order.
                  if (a.mean[channel] != b.mean[channel]) return a.mean[channel] < b.mean[channel];
                  return a.sum < b.sum;  // a fixed order for ties
              });
}

// Boxes are ranges that together cover `points`, and sorting stays inside the box being cut, so
// the other ranges remain valid. `points` must not be empty: the mean at the end divides by the
// pixel count.
std::vector<PaletteColour> MedianCut(std::vector<Point>& points, std::size_t most) {
    std::vector<Box> boxes = {{0, points.size(), BoxError(points, 0, points.size())}};
    while (boxes.size() < most) {
        const auto widest =
            std::max_element(boxes.begin(), boxes.end(),
                             [](const Box& a, const Box& b) { return a.error < b.error; });
        // The worst box cannot be cut, or has no error left and so neither has any other; the
        // palette then comes out shorter than `most`.
        if (widest->end - widest->begin < 2 || widest->error <= 0) break;
        // A copy, since the bounds are still needed after the entry behind `widest` has been
        // overwritten with the left half.
        const Box box = *widest;
        std::size_t bestChannel = 0;
        std::pair<std::size_t, double> bestCut{0, HUGE_VAL};
        for (std::size_t c = 0; c < 3; ++c) {
            SortAlong(points, box.begin, box.end, c);
            const auto cut = BestCut(points, box.begin, box.end);
            if (cut.second < bestCut.second) {
                bestCut = cut;
                bestChannel = c;
            }
        }
        // The trials left the box sorted along the last channel, while the cut's index only means
        // something in the order of the channel it was found in.
        SortAlong(points, box.begin, box.end, bestChannel);
        *widest = {box.begin, bestCut.first, BoxError(points, box.begin, bestCut.first)};
        // Comes after the write through `widest`, because push_back may move the boxes and leave
        // that iterator dangling.
        boxes.push_back({bestCut.first, box.end, BoxError(points, bestCut.first, box.end)});
    }
    std::vector<PaletteColour> palette;
    for (const Box& box : boxes) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t n = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (std::size_t c = 0; c < 3; ++c) sum[c] += points[i].sum[c];
            n += points[i].count;
        }
        const auto mean = [&](std::size_t c) {
            // Adding n / 2 rounds to the nearest value: a sum of 7 over 2 pixels gives (7 + 1) / 2
            // = 4.
            return static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        };
        palette.push_back({mean(0), mean(1), mean(2)});
    }
    return palette;
}

// Lloyd's rounds: each colour moves to the mean of the points nearest it.
// Integer sums, so that the outcome is the same on any number of threads.
// The first `fixed` colours stay where they are.
void RefineMeans(const std::vector<Point>& points, std::vector<PaletteColour>& palette,
                 std::size_t fixed, unsigned threads) {
    constexpr std::size_t kPart = 512;
    // Rounded up so that the remainder gets a part too: 1000 points make 2 parts, of 512 and 488.
    const std::size_t parts = (points.size() + kPart - 1) / kPart;
    const std::size_t slots = std::max<std::size_t>(1, threads);
    struct Sums {
        std::uint64_t n = 0;
        std::array<std::uint64_t, 3> sum{};
    };
    for (int round = 0; round < kMeansRounds; ++round) {
        // Each slot adds into sums of its own, so no locks are needed. They start from zero every
        // round, and the palette is only read until all the parts are done.
        std::vector<std::vector<Sums>> perSlot(slots, std::vector<Sums>(palette.size()));
        ForParts(parts, threads, slots, [&](std::size_t part, std::size_t slot) {
            const std::size_t end = std::min(points.size(), (part + 1) * kPart);
            for (std::size_t i = part * kPart; i < end; ++i) {
                Sums& s = perSlot[slot][NearestOf(points[i].mean, palette)];
                s.n += points[i].count;
                for (std::size_t c = 0; c < 3; ++c) s.sum[c] += points[i].sum[c];
            }
            return true;
        });
        bool moved = false;
        // Points nearest to a fixed colour were added to that colour's sums, which are passed over
        // here; they do not pull on the others.
        for (std::size_t k = fixed; k < palette.size(); ++k) {
            Sums total;
            for (const auto& slot : perSlot) {
                total.n += slot[k].n;
                for (std::size_t c = 0; c < 3; ++c) total.sum[c] += slot[k].sum[c];
            }
            if (total.n == 0) continue;  // nothing nearest: stays where it is
            const auto mean = [&](std::size_t c) {
                return static_cast<std::uint8_t>((total.sum[c] + total.n / 2) / total.n);
            };
            const PaletteColour next{mean(0), mean(1), mean(2)};
            moved = moved || !(next == palette[k]);
            palette[k] = next;
        }
        // With an unchanged palette the next round would assign every point as before.
        if (!moved) break;
    }
}

// Means lie inside their clusters, so the colours on the picture's outer
// faces (a gradient's ends) would lie outside every palette colour's reach
// and error diffusion could not make them. A colour whose cluster reaches a
// face moves to the mean of its points on the faces: onto the face, and
// still among the picture's colours.
void ReachTheFaces(const std::vector<Point>& points, std::vector<PaletteColour>& palette,
                   std::size_t fixed) {
    // The faces are those of the box around the cell means, not those of the whole colour cube.
    std::array<double, 3> lowest{}, highest{};
    lowest.fill(HUGE_VAL);
    highest.fill(-HUGE_VAL);
    for (const Point& p : points) {
        for (std::size_t c = 0; c < 3; ++c) {
            lowest[c] = std::min(lowest[c], p.mean[c]);
            highest[c] = std::max(highest[c], p.mean[c]);
        }
    }
    // Half a census cell, 4 values: with a lowest red mean of 10, points with red up to 14 count
    // as on that face.
    const double near = (1 << kCellShift) / 2.0;
    struct Sums {
        std::uint64_t n = 0;
        std::array<std::uint64_t, 3> sum{};
    };
    std::vector<Sums> onFaces(palette.size());
    for (const Point& p : points) {
        bool onFace = false;
        for (std::size_t c = 0; c < 3; ++c) {
            onFace = onFace || p.mean[c] <= lowest[c] + near || p.mean[c] >= highest[c] - near;
        }
        if (!onFace) continue;
        Sums& s = onFaces[NearestOf(p.mean, palette)];
        s.n += p.count;
        for (std::size_t c = 0; c < 3; ++c) s.sum[c] += p.sum[c];
    }
    // The palette changes only after all the points are assigned, so each was matched against the
    // same colours. An entry with no points on a face keeps its place.
    for (std::size_t k = fixed; k < palette.size(); ++k) {
        const Sums& s = onFaces[k];
        if (s.n == 0) continue;
        const auto mean = [&](std::size_t c) {
            return static_cast<std::uint8_t>((s.sum[c] + s.n / 2) / s.n);
        };
        palette[k] = {mean(0), mean(1), mean(2)};
    }
}

}  // namespace

// Every census has tables of the same size, which lets Merge add them cell by cell.
ColourCensus::ColourCensus() : m_cells(kCells), m_exact(kExactSlots, 0) {}

// Answers false only when a new colour would be the 257th; the table then stays as it was.
bool ColourCensus::NoteExact(std::uint32_t rgb) {
    const std::uint32_t word = rgb | kOccupied;
    // The product wraps at 32 bits and its top 10 bits choose the slot; a taken slot sends the
    // search on to the next one, round the end.
    std::size_t slot = (rgb * 2654435761u) >> 22;  // 10 bits: kExactSlots
    while (m_exact[slot] != 0) {
        if (m_exact[slot] == word) return true;
        slot = (slot + 1) % kExactSlots;
    }
    // Checked after the search, so that a colour already in a full table still counts as known.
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
        const std::uint32_t rgb =
            std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
        // Once there are too many colours the flag stays set and the table is left alone, which
        // spares later pixels the search.
        if (!m_many) m_many = !NoteExact(rgb);
        for (std::size_t d = 0; d < kDirections; ++d) NoteExtreme(d, Reach(kAxes[d], rgba), rgb);
    }
}

// Along red, (255, 0, 10) and (255, 0, 3) both reach 255, and 0xFF0003 is kept. A first colour
// always beats the initial reach of -1.
void ColourCensus::NoteExtreme(std::size_t direction, int reach, std::uint32_t rgb) {
    Extreme& extreme = m_extremes[direction];
    // Ties go to the smaller colour, so that the order pixels come in does
    // not matter.
    if (reach > extreme.reach || (reach == extreme.reach && rgb < extreme.rgb)) {
        extreme = {reach, rgb};
    }
}

void ColourCensus::Merge(const ColourCensus& other) {
    for (std::size_t d = 0; d < kDirections; ++d) {
        if (other.m_extremes[d].reach >= 0) {
            NoteExtreme(d, other.m_extremes[d].reach, other.m_extremes[d].rgb);
        }
    }
    for (std::size_t i = 0; i < kCells; ++i) {
        m_cells[i].count += other.m_cells[i].count;
        m_cells[i].r += other.m_cells[i].r;
        m_cells[i].g += other.m_cells[i].g;
        m_cells[i].b += other.m_cells[i].b;
    }
    m_many = m_many || other.m_many;
    // Colours found in both censuses count once, as NoteExact recognises them. The loop ends as
    // soon as the union is too large, and the mark is taken off because NoteExact puts it on
    // again.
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
        // Slots depend on the order in which colours came and collided; sorting gives the same
        // palette for the same set of colours.
        std::sort(exact.begin(), exact.end());
        std::vector<PaletteColour> palette;
        for (std::uint32_t rgb : exact) {
            palette.push_back({static_cast<std::uint8_t>(rgb >> 16),
                               static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb)});
        }
        if (palette.empty()) palette.push_back({});
        return palette;
    }
    // Getting here means that more colours than `most` were seen, so at least one cell is
    // occupied, as MedianCut needs.
    std::vector<Point> points;
    for (const Cell& cell : m_cells) {
        if (cell.count == 0) continue;
        Point p;
        p.count = cell.count;
        p.sum = {cell.r, cell.g, cell.b};
        for (std::size_t c = 0; c < 3; ++c)
            p.mean[c] = static_cast<double>(p.sum[c]) / static_cast<double>(p.count);
        points.push_back(p);
    }
    // Extremes only where they leave most of the palette to the means.
    std::vector<PaletteColour> palette;
    // That is 112 entries or more, of which the extremes take at most 14; a palette of 64 is made
    // of means alone.
    if (most >= 8 * kDirections) {
        for (const Extreme& extreme : m_extremes) {
            const PaletteColour colour{static_cast<std::uint8_t>(extreme.rgb >> 16),
                                       static_cast<std::uint8_t>(extreme.rgb >> 8),
                                       static_cast<std::uint8_t>(extreme.rgb)};
            // One colour can be the furthest in several directions, as white is along all three
            // channels, and should take only one entry.
            if (extreme.reach >= 0 &&
                std::find(palette.begin(), palette.end(), colour) == palette.end()) {
                palette.push_back(colour);
            }
        }
    }
    // The extremes stand first, and the later steps are told by this count to leave them in place.
    const std::size_t fixed = palette.size();
    const std::vector<PaletteColour> means = MedianCut(points, most - fixed);
    palette.insert(palette.end(), means.begin(), means.end());
    RefineMeans(points, palette, fixed, threads);
    // Must follow the rounds of means, which would pull the moved colours inwards again.
    ReachTheFaces(points, palette, fixed);
    return palette;
}

PaletteMap::PaletteMap(std::vector<PaletteColour> palette, unsigned threads)
    : m_palette(std::move(palette)), m_cellStart(kMapCells + 1, 0) {
    // Guarantees an entry for Nearest to return. Candidates are stored as bytes, so the palette
    // must not exceed 256 entries.
    if (m_palette.empty()) m_palette.push_back({});
    // Entries that can be nearest to some colour of a cell: those whose
    // distance to the cell's nearest colour is no more than the least
    // distance any entry has to all of the cell's colours (to its farthest
    // corner).
    constexpr std::size_t kPart = 256;
    const std::size_t parts = kMapCells / kPart;
    // Each part appends to a list of its own and counts only its own cells, so parts on different
    // threads never write to the same place.
    std::vector<std::vector<std::uint8_t>> found(parts);
    std::vector<std::uint32_t> counts(kMapCells, 0);
    // Each channel's share of both distances, for each entry and each of
    // the cells' positions along the channel: [channel][position][entry].
    constexpr int kSide = 1 << kMapShift;
    constexpr std::size_t kPositions = std::size_t{1} << kMapBits;
    const std::size_t n = m_palette.size();
    std::vector<int> nearShare(3 * kPositions * n), farShare(3 * kPositions * n);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t position = 0; position < kPositions; ++position) {
            const int low = static_cast<int>(position) * kSide, high = low + kSide - 1;
            for (std::size_t i = 0; i < n; ++i) {
                const PaletteColour& p = m_palette[i];
                const int value = c == 0 ? p.r : c == 1 ? p.g : p.b;
                // `in` is the gap to the cell's nearest value, 0 for an entry inside its range,
                // and `out` the gap to the farthest. For red 30 and the cell 20 to 23 they are 7
                // and 10, which makes shares of 2 * 49 = 98 and 2 * 100 = 200.
                const int in = value < low ? low - value : value > high ? value - high : 0;
                const int out = std::max(value - low, high - value);
                const std::size_t at = (c * kPositions + position) * n + i;
                nearShare[at] = kWeights[c] * in * in;
                farShare[at] = kWeights[c] * out * out;
            }
        }
    }
    ForParts(parts, threads, std::max<std::size_t>(1, threads), [&](std::size_t part, std::size_t) {
        std::vector<int> least(n), most(n);
        constexpr std::size_t kMask = kPositions - 1;
        for (std::size_t cell = part * kPart; cell < (part + 1) * kPart; ++cell) {
            const std::size_t positions[3] = {cell >> (2 * kMapBits), (cell >> kMapBits) & kMask,
                                              cell & kMask};
            const int* nearR = &nearShare[positions[0] * n];
            const int* nearG = &nearShare[(kPositions + positions[1]) * n];
            const int* nearB = &nearShare[(2 * kPositions + positions[2]) * n];
            const int* farR = &farShare[positions[0] * n];
            const int* farG = &farShare[(kPositions + positions[1]) * n];
            const int* farB = &farShare[(2 * kPositions + positions[2]) * n];
            for (std::size_t i = 0; i < n; ++i) {
                least[i] = nearR[i] + nearG[i] + nearB[i];
                most[i] = farR[i] + farG[i] + farB[i];
            }
            // Some entry is at most this far from every colour of the cell, so one that is farther
            // even at its closest can never be the nearest there.
            const int bound = *std::min_element(most.begin(), most.end());
            for (std::size_t i = 0; i < n; ++i) {
                // The entry that set the bound always passes, so no cell is left without
                // candidates. Equality passes as well, which keeps ties for Nearest to settle.
                if (least[i] > bound) continue;
                found[part].push_back(static_cast<std::uint8_t>(i));
                ++counts[cell];
            }
        }
        return true;
    });
    // Running totals turn counts into starts: counts of 2, 1 and 3 give 0, 2, 3 and 6, and the
    // extra last element closes the last cell.
    for (std::size_t cell = 0; cell < kMapCells; ++cell) {
        m_cellStart[cell + 1] = m_cellStart[cell] + counts[cell];
    }
    m_candidates.reserve(m_cellStart[kMapCells]);
    // Joined in part order, which is cell order, so the lists line up with m_cellStart however the
    // threads ran.
    for (const auto& part : found) {
        m_candidates.insert(m_candidates.end(), part.begin(), part.end());
    }
}

// Channels must be 0 to 255. Candidates stand in palette order and only a smaller distance
// replaces the best, so a tie goes to the lower index, as it would in a search of the whole
// palette.
std::uint8_t PaletteMap::Nearest(int r, int g, int b) const {
    const std::size_t cell = MapCellOf(r, g, b);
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

// The map is held by reference and must outlive the ditherer.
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

// Rows must come in the order they lie in the band, since each call uses the errors the last one
// left. The direction is the caller's choice for each row.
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
        // Sixteenths are rounded to whole steps: 40 becomes 48 >> 4 = 3, and -40 becomes -32 >> 4
        // = -2. The clamp keeps Nearest within its table, and what it cuts off is not carried
        // further.
        for (std::size_t c = 0; c < 3; ++c)
            value[c] = std::clamp(pixel[c] + ((error[c] + 8) >> 4), 0, 255);
        const std::uint8_t index = m_map.Nearest(value[0], value[1], value[2]);
        out[x] = index;
        const PaletteColour& chosen = palette[index];
        const int left[3] = {value[0] - chosen.r, value[1] - chosen.g, value[2] - chosen.b};
        // Ahead and behind follow the direction of travel. At the row's ends they fall on the
        // margin pixels, whose errors are never read, so no test for the edge is needed.
        std::int32_t* ahead = here + (x + step) * 3;
        std::int32_t* behindBelow = below + (x - step) * 3;
        std::int32_t* straightBelow = below + x * 3;
        std::int32_t* aheadBelow = below + (x + step) * 3;
        for (std::size_t c = 0; c < 3; ++c) {
            // The shares 7, 3, 5 and 1 make sixteen sixteenths: an error of 10 is passed on as 70,
            // 30, 50 and 10, which is 160 / 16 = 10 with nothing lost.
            ahead[c] += left[c] * 7;
            behindBelow[c] += left[c] * 3;
            straightBelow[c] += left[c] * 5;
            aheadBelow[c] += left[c];
        }
    }
    // The errors gathered for the row below become the current ones; the spent buffer must be
    // cleared, or old errors would be added in again.
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
}

}  // namespace quellix
