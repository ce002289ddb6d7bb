#include "displace/RowBands.h"

#include <algorithm>
#include <atomic>

#include "seams/Allocation.h"
#include "seams/WorkerPool.h"

namespace quellix {
namespace {

// Small enough that the rows share out evenly over many cores even on small
// pictures, large enough that taking a band costs nothing beside filling it.
constexpr std::size_t kBandBytes = 16 * 1024;

}  // namespace

std::int32_t BandRows(PixelLayout layout, std::int32_t width) {
    const std::size_t stride = RowStride(layout, std::max(width, 1));
    return static_cast<std::int32_t>(std::max<std::size_t>(1, kBandBytes / stride));
}

std::optional<Picture> RenderRows(const RowSource& source, unsigned threads) {
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    if (width <= 0 || height <= 0) return std::nullopt;

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = source.Layout();
    picture.opaque = source.Opaque();
    picture.rows = TryAllocateArray<std::uint8_t>(picture.Bytes());
    if (!picture.rows) return std::nullopt;

    const std::int32_t bandRows = BandRows(picture.layout, width);
    const std::int32_t bands = (height - 1) / bandRows + 1;
    const std::size_t stride = picture.Stride();
    std::atomic<std::int32_t> nextBand{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::int32_t band = nextBand++; band < bands && !failed; band = nextBand++) {
            const std::int32_t first = band * bandRows;
            const std::int32_t rows = std::min(bandRows, height - first);
            if (!source.Fill(first, rows, picture.Row(first), stride)) failed = true;
        }
    };

    const unsigned wanted = threads == 0 ? UsableCores() : threads;
    const auto workers = static_cast<unsigned>(std::min<std::int64_t>(wanted, bands));
    // Whichever helpers the pool has free join in; this thread works through
    // the bands either way.
    RunOnWorkers(WorkerPool::Shared(), workers - 1, work);
    if (failed) return std::nullopt;
    return picture;
}

}  // namespace quellix
