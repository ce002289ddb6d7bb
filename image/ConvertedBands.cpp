/*
 * Cuts a picture into bands of whole rows in file order and passes RunOrderedBands the two steps
 * for each. `make` fills a slot's buffers from the RowSource, converts the rows and runs
 * work.finish; the last lambda hands the same slot's band to work.take. A band's rows lie in its
 * slot, so they are valid only until that slot is used for another band, and an encoder that needs
 * them longer has to copy them.
 */
#include "image/ConvertedBands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quellix {
namespace {

// Both vectors keep their capacity from band to band, so a slot allocates only when a band needs
// more than it has held.
struct Slot {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> stored;
    ConvertedBand band{};
};

}  // namespace

std::int32_t ConvertedBandRows(const RowSource& rows, std::size_t stride, std::size_t bandBytes) {
    return RowsPerBand(std::max(RowStride(rows.Layout(), rows.Width()), stride), bandBytes);
}

// A band for each worker, and two made ahead for the encoder to take.
std::size_t ConvertedBandSlots(unsigned threads) { return threads > 1 ? threads + 2 : 1; }

bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads, const ConvertedBandWork& work) {
    const std::int32_t width = rows.Width();
    const std::int32_t height = rows.Height();
    const PixelLayout layout = rows.Layout();
    const bool opaque = rows.OpaqueRows();
    const std::size_t sourceStride = RowStride(layout, width);
    const std::size_t used = static_cast<std::size_t>(width) * StoredBytesPerPixel(pixels);
    // Bottom-up BGR rows padded to 4 bytes are what the source gives: they
    // are made straight where they are stored.
    const bool asStored = layout == PixelLayout::Bgr24 && pixels == StoredPixels::Bgr &&
                          order == RowOrder::BottomUp && stride == sourceStride;
    const std::int32_t multiple = std::max(1, work.rowMultiple);
    const std::int32_t rowsOfBytes = ConvertedBandRows(rows, stride, work.bandBytes);
    // Rounded down to the multiple, but never to zero: 21 rows with a multiple of 2 give 20, and 1
    // row gives 2.
    const std::int32_t bandRows = std::max(multiple, rowsOfBytes - rowsOfBytes % multiple);
    const auto rowsOfBand = static_cast<std::size_t>(bandRows);
    // Rounded up for the rows left over: 45 rows in bands of 20 make 3 bands, the last with 5
    // rows.
    const std::size_t bands = (static_cast<std::size_t>(height) + rowsOfBand - 1) / rowsOfBand;
    std::vector<Slot> slots(ConvertedBandSlots(threads));

    const auto make = [&](std::size_t band, std::size_t slotIndex) {
        Slot& slot = slots[slotIndex];
        const auto first = static_cast<std::int32_t>(band) * bandRows;
        const std::int32_t count = std::min(bandRows, height - first);
        const auto rowCount = static_cast<std::size_t>(count);
        // Our rows count from the bottom.
        const std::int32_t lowest = order == RowOrder::BottomUp ? first : height - first - count;
        slot.stored.resize(stride * rowCount);
        if (asStored) {
            if (!rows.Fill(lowest, count, slot.stored.data(), stride)) return false;
            for (std::size_t r = 0; r < rowCount; ++r) {
                std::uint8_t* row = slot.stored.data() + stride * r;
                std::fill(row + used, row + stride, std::uint8_t{0});
            }
        } else {
            slot.source.resize(sourceStride * rowCount);
            if (!rows.Fill(lowest, count, slot.source.data(), sourceStride)) return false;
            for (std::int32_t r = 0; r < count; ++r) {
                // The source band runs upwards, a top-down file downwards. With 45 rows in bands
                // of 20, the first band has `lowest` 25, and its file row 0 takes `from` 19: our
                // row 44, the topmost.
                const std::int32_t from = order == RowOrder::BottomUp ? r : count - 1 - r;
                std::uint8_t* out = slot.stored.data() + stride * static_cast<std::size_t>(r);
                ConvertRow(slot.source.data() + sourceStride * static_cast<std::size_t>(from),
                           layout, opaque, out, pixels, width);
                std::fill(out + used, out + stride, std::uint8_t{0});
            }
        }
        // Filled in only now, because the resize above may have moved the rows it points to.
        slot.band = {first, count, slot.stored.data(), stride, slotIndex};
        return !work.finish || work.finish(slot.band);
    };
    return RunOrderedBands(bands, threads, slots.size(), make, [&](std::size_t, std::size_t slot) {
        return work.take(slots[slot].band);
    });
}

bool ForEachConvertedBand(const RowSource& rows, StoredPixels pixels, std::size_t stride,
                          RowOrder order, unsigned threads,
                          const std::function<bool(const ConvertedBand&)>& take) {
    ConvertedBandWork work;
    work.take = take;
    return ForEachConvertedBand(rows, pixels, stride, order, threads, work);
}

}  // namespace quellix
