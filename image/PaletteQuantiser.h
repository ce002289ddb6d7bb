// A palette of at most 256 colours made from a picture's pixels, and pixels
// put onto it with error diffusion: what GIF needs, written for Quellix.
//
// The palette: each pixel is counted in a cell of 5 bits a channel (with its
// colour's sums); while a picture has no more colours than the palette may
// hold, those exact colours are the palette. Otherwise the picture's most
// extreme colours (along each channel and each diagonal of the cube) come
// first, so that error diffusion can reach every colour the picture has
// (means alone pull the palette inwards: a gradient's ends could not be
// made); then the cells are split in boxes, always the box with the largest
// squared error, at the place that leaves the least error in its two
// halves, until the palette is full; then a few rounds of k-means move each
// of those colours to the mean of the cells nearest to it. Distances weigh red, green and blue 2 :
// 4 : 3, nearer to how the eye tells colours apart than plain RGB.
//
// Error diffusion is Floyd and Steinberg's, serpentine: it keeps a photo's
// local mean colour, so gradients do not band, and unlike an ordered dither
// it lays no repeated pattern over the picture. It runs on bands of rows, each
// begun a few rows early to warm its error up, so that bands can be made on
// every core and the seams between them do not show; the bands do not depend
// on the number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix {

struct PaletteColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const PaletteColour&) const = default;
};

// How many pixels of each colour a picture has, as far as a palette needs it.
class ColourCensus {
public:
    ColourCensus();

    // `width` pixels of red, green, blue, alpha; with `dropClear`, those
    // with alpha under 128 are left out.
    void AddRow(const std::uint8_t* rgba, std::int32_t width, bool dropClear);
    void Merge(const ColourCensus& other);

    // At most `most` colours (1 to 256); one (black) for a census of nothing.
    std::vector<PaletteColour> MakePalette(std::size_t most, unsigned threads) const;

private:
    struct Cell {
        std::uint64_t count = 0;
        std::uint64_t r = 0;
        std::uint64_t g = 0;
        std::uint64_t b = 0;
    };
    bool NoteExact(std::uint32_t rgb);

    // The colour furthest along each of kDirections.
    static constexpr std::size_t kDirections = 14;
    struct Extreme {
        int reach = -1;  // none yet
        std::uint32_t rgb = 0;
    };
    void NoteExtreme(std::size_t direction, int reach, std::uint32_t rgb);

    std::vector<Cell> m_cells;
    // The exact colours while there are no more than 256, as an open
    // hash table of 0x01RRGGBB words (0: empty).
    std::vector<std::uint32_t> m_exact;
    std::size_t m_exactCount = 0;
    bool m_many = false;
    std::array<Extreme, kDirections> m_extremes{};
};

// The nearest palette entry to any colour: each cell of 5 bits a channel
// keeps the entries that can be nearest to some colour inside it.
class PaletteMap {
public:
    PaletteMap(std::vector<PaletteColour> palette, unsigned threads);

    std::uint8_t Nearest(int r, int g, int b) const;
    const std::vector<PaletteColour>& Palette() const { return m_palette; }

private:
    std::vector<PaletteColour> m_palette;
    std::vector<std::uint32_t> m_cellStart;  // one more than there are cells
    std::vector<std::uint8_t> m_candidates;
};

// Floyd-Steinberg onto a palette, a row at a time, the error carried from
// one row to the next.
class RowDitherer {
public:
    // `clearIndex`: the entry of pixels with alpha under 128; negative:
    // alpha is not looked at.
    RowDitherer(const PaletteMap& map, std::int32_t width, int clearIndex);

    // Forgets the error carried: the next row is a band's first.
    void Reset();
    // `rgba` is a row of `width` pixels; `out` gets their entries.
    void Row(const std::uint8_t* rgba, bool rightToLeft, std::uint8_t* out);

private:
    const PaletteMap& m_map;
    const std::int32_t m_width;
    const int m_clearIndex;
    // Errors in sixteenths, three channels a pixel, one pixel of margin on
    // either side: this row's and the next one's.
    std::vector<std::int32_t> m_current;
    std::vector<std::int32_t> m_next;
};

}  // namespace quellix
