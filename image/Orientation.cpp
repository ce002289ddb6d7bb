// Rows are stored bottom-up; the orientation values describe the stored
// picture top-down. With (x, y) a stored pixel counted from the top left of a
// w x h picture, the upright place (X, Y), also from the top left, is
//   2: (w-1-x, y)  3: (w-1-x, h-1-y)  4: (x, h-1-y)
//   5: (y, x)      6: (h-1-y, x)      7: (h-1-y, w-1-x)  8: (y, w-1-x)
// The transposing ones copy in square tiles, so that both the rows read and
// the columns written stay in the cache.
#include "image/Orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "seams/Allocation.h"

namespace quellix {
namespace {

using Pixel = std::uint32_t;

Pixel* RowFromTop(std::uint8_t* rows, std::size_t stride, std::int32_t height, std::int32_t y) {
    return reinterpret_cast<Pixel*>(rows + stride * static_cast<std::size_t>(height - 1 - y));
}

void MirrorRows(Picture& picture) {
    for (std::int32_t y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<Pixel*>(picture.Row(y));
        std::reverse(row, row + picture.width);
    }
}

void SwapTopAndBottom(Picture& picture) {
    const std::size_t stride = picture.Stride();
    for (std::int32_t y = 0, z = picture.height - 1; y < z; ++y, --z) {
        std::swap_ranges(picture.Row(y), picture.Row(y) + stride, picture.Row(z));
    }
}

}  // namespace

bool ApplyOrientation(Picture& picture, int orientation) {
    switch (orientation) {
        case 2:
            MirrorRows(picture);
            return true;
        case 3:
            MirrorRows(picture);
            SwapTopAndBottom(picture);
            return true;
        case 4:
            SwapTopAndBottom(picture);
            return true;
        case 5:
        case 6:
        case 7:
        case 8:
            break;
        default:
            return true;
    }
    const std::int32_t w = picture.width;
    const std::int32_t h = picture.height;
    const std::size_t stride = picture.Stride();
    // Upright: h wide, w tall.
    const std::size_t uprightStride = RowStride(picture.layout, h);
    PixelBuffer upright =
        TryAllocateArray<std::uint8_t>(uprightStride * static_cast<std::size_t>(w));
    if (!upright) return false;

    const bool mirrorX = orientation == 6 || orientation == 7;  // X = h-1-y
    const bool mirrorY = orientation == 7 || orientation == 8;  // Y = w-1-x
    constexpr std::int32_t kTile = 32;
    for (std::int32_t y0 = 0; y0 < h; y0 += kTile) {
        const std::int32_t y1 = std::min(h, y0 + kTile);
        for (std::int32_t x0 = 0; x0 < w; x0 += kTile) {
            const std::int32_t x1 = std::min(w, x0 + kTile);
            for (std::int32_t y = y0; y < y1; ++y) {
                const Pixel* from = RowFromTop(picture.rows.get(), stride, h, y);
                const std::int32_t X = mirrorX ? h - 1 - y : y;
                for (std::int32_t x = x0; x < x1; ++x) {
                    const std::int32_t Y = mirrorY ? w - 1 - x : x;
                    RowFromTop(upright.get(), uprightStride, w, Y)[X] = from[x];
                }
            }
        }
    }
    picture.rows = std::move(upright);
    picture.width = h;
    picture.height = w;
    return true;
}

}  // namespace quellix
