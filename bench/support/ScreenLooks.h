// What a rectangle of the screen shows, judged from its pixels as a
// ScreenGrab reads them, and waits for a look, a change or a steady screen.
// Each judgement samples every second pixel of every second row, so that a
// look costs well under a millisecond at the view's size.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "image/BmpLoader.h"
#include "support/FrameReference.h"
#include "support/ScreenGrab.h"

namespace quellix::bench {

using Clock = std::chrono::steady_clock;
using Pixels = std::span<const std::uint8_t>;
using Look = std::function<bool(Pixels)>;

// The built-in photograph as a view of `width` x `height` shows it
// undisplaced: fitted in its proportions over `backdrop` (0x00BBGGRR, the
// window's colour), with the program's own edge mode.
class PhotographOnScreen {
public:
    PhotographOnScreen(int width, int height, std::size_t stride, std::uint32_t backdrop)
        : m_stride(stride) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        PixelBuffer pixels;
        if (!LoadBmpResource(w, h, pixels)) std::abort();
        const auto picture = test::TextureImage::FromRows(pixels.get(), w, h, BmpRowStride(w));
        m_expected =
            test::FittedReferenceFrame(picture, {}, width, height, backdrop, EdgeMode::kClamp);
    }

    // Mean channel difference, and the share of pixels differing by more
    // than 8 in a channel; two pixels at each edge are left out.
    std::pair<double, double> DifferenceFrom(Pixels shown) const {
        if (shown.size() < m_stride * static_cast<std::size_t>(m_expected.height()))
            return {255, 1};
        long long total = 0;
        long long over = 0;
        long long count = 0;
        for (int y = 2; y < m_expected.height() - 2; y += 2) {
            const auto* expected = m_expected.constScanLine(y);
            const auto* row = shown.data() + m_stride * static_cast<std::size_t>(y);
            for (int x = 2; x < m_expected.width() - 2; x += 2) {
                int worst = 0;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int{row[4 * x + c]} - int{expected[4 * x + c]});
                    total += d;
                    worst = std::max(worst, d);
                }
                over += worst > 8;
                ++count;
            }
        }
        if (count == 0) return {255, 1};
        return {static_cast<double>(total) / (3.0 * static_cast<double>(count)),
                static_cast<double>(over) / static_cast<double>(count)};
    }
    // The photograph, its pixels displaced (the program's first frame).
    bool ShowsDisplaced(Pixels shown) const {
        const auto [mean, share] = DifferenceFrom(shown);
        return mean < 15.0 && share > 0.02;
    }
    bool ShowsIt(Pixels shown) const { return DifferenceFrom(shown).first < 15.0; }

private:
    std::size_t m_stride;
    QImage m_expected;  // RGB32: blue, green, red, 255 in memory, like the screen's pixels
};

// The window's colour as this process's palette has it (the program's own
// under the same platform theme), as 0x00BBGGRR.
inline std::uint32_t WindowColour() {
    const QColor colour = QGuiApplication::palette().window().color();
    return static_cast<std::uint32_t>(colour.red()) |
           static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

// Every sampled pixel within `tolerance` of (red, green, blue).
inline bool IsFlat(Pixels shown, std::size_t stride, int width, int height, int red, int green,
                   int blue, int tolerance = 3) {
    if (shown.size() < stride * static_cast<std::size_t>(height)) return false;
    for (int y = 0; y < height; y += 2) {
        const auto* row = shown.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; x += 2) {
            if (std::abs(row[4 * x] - blue) > tolerance ||
                std::abs(row[4 * x + 1] - green) > tolerance ||
                std::abs(row[4 * x + 2] - red) > tolerance)
                return false;
        }
    }
    return true;
}

// More than `count` distinct sampled colours: a picture, not a bare background.
inline bool HasColours(Pixels shown, std::size_t stride, int width, int height, int count = 64) {
    std::vector<std::uint32_t> seen;
    for (int y = 0; y < height; y += 2) {
        const auto* row = shown.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; x += 2) {
            const std::uint32_t colour = row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
            if (std::find(seen.begin(), seen.end(), colour) != seen.end()) continue;
            seen.push_back(colour);
            if (static_cast<int>(seen.size()) > count) return true;
        }
    }
    return false;
}

// When a read first showed `look` (taken as the read returned); nothing when
// `timeout` passed first. Reads again after `pause`.
inline std::optional<Clock::time_point> WaitForLook(ScreenGrab& grab, const Look& look,
                                                    std::chrono::milliseconds timeout,
                                                    std::chrono::microseconds pause) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const Pixels shown = grab.Read();
        const Clock::time_point at = Clock::now();
        if (!shown.empty() && look(shown)) return at;
        if (at > deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
    }
}

// Once `look` holds and the pixels stayed the same for `steadyFor`: true;
// false when `timeout` passed first.
inline bool WaitUntilSteady(ScreenGrab& grab, const Look& look, std::chrono::milliseconds steadyFor,
                            std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> last;
    Clock::time_point since = Clock::now();
    while (Clock::now() < deadline) {
        const Pixels shown = grab.Read();
        if (shown.empty() || !look(shown)) {
            last.clear();
        } else if (last.size() == shown.size() &&
                   std::equal(last.begin(), last.end(), shown.begin())) {
            if (Clock::now() - since >= steadyFor) return true;
        } else {
            last.assign(shown.begin(), shown.end());
            since = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace quellix::bench
