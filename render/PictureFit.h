// Where the view shows a picture: as large as fits both ways in the picture's
// own proportions, centred, in whole device pixels. Plain arithmetic, so that
// the frames, their models in the tests and the benchmarks' floors place the
// picture the same way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quellix {

namespace fit_detail {
// a * b / c rounded to the nearest integer, halves up; a, b, c positive and
// below 2^31, so that no step overflows.
constexpr std::int64_t MulDivNearest(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t product = a * b;
    return product / c + (2 * (product % c) >= c ? 1 : 0);
}
}  // namespace fit_detail

// A rectangle in device pixels, from the target's top-left corner.
struct FittedRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const FittedRect&, const FittedRect&) = default;
};

// The picture fitted into a target of `targetWidth` x `targetHeight`: one side
// fills the target, the other is the picture's proportion of it rounded to
// the nearest pixel (at least one), and what is left is shared out on both
// sides, the odd pixel after it. Never larger than the target; empty when the
// picture or the target has no area.
constexpr FittedRect FitPicture(std::int32_t pictureWidth, std::int32_t pictureHeight,
                                std::int32_t targetWidth, std::int32_t targetHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return {};
    const std::int64_t pw = pictureWidth;
    const std::int64_t ph = pictureHeight;
    const std::int64_t tw = targetWidth;
    const std::int64_t th = targetHeight;
    std::int64_t width = tw;
    std::int64_t height = th;
    if (pw * th > ph * tw) {
        // Wider than the target: full width, bands above and below.
        height = std::clamp<std::int64_t>(fit_detail::MulDivNearest(tw, ph, pw), 1, th);
    } else {
        width = std::clamp<std::int64_t>(fit_detail::MulDivNearest(th, pw, ph), 1, tw);
    }
    return {static_cast<std::int32_t>((tw - width) / 2),
            static_cast<std::int32_t>((th - height) / 2), static_cast<std::int32_t>(width),
            static_cast<std::int32_t>(height)};
}

}  // namespace quellix
