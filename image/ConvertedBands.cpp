#include "image/ConvertedBands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/BandPipeline.h"

namespace quellix {
namespace {

struct Slot {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> stored;
    ConvertedBand band{};
};

}  // namespace

std::int32_t ConvertedBandRows(const RowSource& rows, std::size_t stride) {
    return RowsPerBand(std::max(RowStride(rows.Layout(), rows.Width()), stride));
}

bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads,
                          const std::function<bool(const ConvertedBand&)>& take) {
    const std::int32_t width = rows.Width();
    const std::int32_t height = rows.Height();
    const PixelLayout layout = rows.Layout();
    const bool opaque = rows.OpaqueRows();
    const std::size_t sourceStride = RowStride(layout, width);
    const std::size_t used = static_cast<std::size_t>(width) * StoredBytesPerPixel(pixels);
    const std::int32_t bandRows = ConvertedBandRows(rows, stride);
    const auto rowsOfBand = static_cast<std::size_t>(bandRows);
    const std::size_t bands = (static_cast<std::size_t>(height) + rowsOfBand - 1) / rowsOfBand;
    // A band for each worker, and two made ahead for the encoder to take.
    const std::size_t window = threads + 2;
    std::vector<Slot> slots(threads > 1 ? window : 1);

    const auto make = [&](std::size_t band, std::size_t slotIndex) {
        Slot& slot = slots[slotIndex];
        const auto first = static_cast<std::int32_t>(band) * bandRows;
        const std::int32_t count = std::min(bandRows, height - first);
        // Our rows count from the bottom.
        const std::int32_t lowest = order == RowOrder::BottomUp ? first : height - first - count;
        slot.source.resize(sourceStride * static_cast<std::size_t>(count));
        slot.stored.resize(stride * static_cast<std::size_t>(count));
        if (!rows.Fill(lowest, count, slot.source.data(), sourceStride)) return false;
        for (std::int32_t r = 0; r < count; ++r) {
            const std::int32_t from = order == RowOrder::BottomUp ? r : count - 1 - r;
            std::uint8_t* out = slot.stored.data() + stride * static_cast<std::size_t>(r);
            ConvertRow(slot.source.data() + sourceStride * static_cast<std::size_t>(from), layout,
                       opaque, out, pixels, width);
            std::fill(out + used, out + stride, std::uint8_t{0});
        }
        slot.band = {first, count, slot.stored.data(), stride};
        return true;
    };
    return RunOrderedBands(bands, threads, window, make,
                           [&](std::size_t, std::size_t slot) { return take(slots[slot].band); });
}

}  // namespace quellix
