// A CPU model of what the view shows, to compare frames read back from GL.
//
// The fragment shader samples the displacement texture at (s, t), shifts the
// lookup by (0.065 R, -0.025 G) with R and G its red and green channels, and
// shows the picture there. Both textures are filtered bilinearly, and past an
// edge take the edge texel (clamp to edge) or the opposite edge's (repeat), as
// the edge mode says. From the second frame on, the quad maps the left edge of
// the part of the view the picture is fitted into to s = 0, its right edge to
// s = 1, its bottom to t = 0 and its top to t = 1.
#pragma once

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "displace/EdgeMode.h"
#include "render/PictureFit.h"

namespace quellix::test {

// A texture as GL holds it: packed blue, green, red texels, row 0 at t = 0.
struct TextureImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;

    // From a buffer whose rows are `stride` bytes apart.
    static TextureImage FromRows(const std::uint8_t* pixels, int width, int height,
                                 std::size_t stride) {
        TextureImage image{width, height, {}};
        image.bgr.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* begin = pixels + stride * static_cast<std::size_t>(row);
            image.bgr.insert(image.bgr.end(), begin, begin + static_cast<std::size_t>(width) * 3);
        }
        return image;
    }

    // Red, green and blue in 0..1 at (s, t): GL_LINEAR with GL_CLAMP_TO_EDGE
    // or GL_REPEAT. An empty texture samples as zero.
    std::array<float, 3> Sample(float s, float t, EdgeMode edges) const {
        if (width == 0 || height == 0) return {0, 0, 0};
        const float u = s * static_cast<float>(width) - 0.5f;
        const float v = t * static_cast<float>(height) - 0.5f;
        const float u0 = std::floor(u);
        const float v0 = std::floor(v);
        const float a = u - u0;
        const float b = v - v0;
        const int i0 = Edge(static_cast<int>(u0), width, edges);
        const int i1 = Edge(static_cast<int>(u0) + 1, width, edges);
        const int j0 = Edge(static_cast<int>(v0), height, edges);
        const int j1 = Edge(static_cast<int>(v0) + 1, height, edges);
        std::array<float, 3> rgb{};
        for (int c = 0; c < 3; ++c) {
            const int channel = 2 - c;  // stored blue, green, red
            const float top = Texel(i0, j0, channel) * (1 - a) + Texel(i1, j0, channel) * a;
            const float bottom = Texel(i0, j1, channel) * (1 - a) + Texel(i1, j1, channel) * a;
            rgb[static_cast<std::size_t>(c)] = (top * (1 - b) + bottom * b) / 255.0f;
        }
        return rgb;
    }

private:
    static int Edge(int i, int n, EdgeMode edges) {
        return edges == EdgeMode::kWrap ? ((i % n) + n) % n : std::clamp(i, 0, n - 1);
    }
    float Texel(int i, int j, int channel) const {
        return bgr[(static_cast<std::size_t>(j) * width + i) * 3 +
                   static_cast<std::size_t>(channel)];
    }
};

// The frame the view should show, top row first.
inline QImage ReferenceFrame(const TextureImage& picture, const TextureImage& noise, int width,
                             int height, EdgeMode edges) {
    QImage frame(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const float t = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const auto displacement = noise.Sample(s, t, edges);
            const auto rgb =
                picture.Sample(s + displacement[0] * 0.065f, t - displacement[1] * 0.025f, edges);
            auto byte = [](float value) {
                return std::clamp(static_cast<int>(std::lround(value * 255.0f)), 0, 255);
            };
            frame.setPixel(x, y, qRgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2])));
        }
    }
    return frame;
}

// The frame of a view `width` x `height` showing `picture` in its own
// proportions where FitPicture puts it, over `backdrop` (0x00BBGGRR, as
// GetSysColor gives the window's colour).
inline QImage FittedReferenceFrame(const TextureImage& picture, const TextureImage& noise,
                                   int width, int height, std::uint32_t backdrop, EdgeMode edges) {
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(qRgb(static_cast<int>(backdrop & 0xFF), static_cast<int>((backdrop >> 8) & 0xFF),
                    static_cast<int>((backdrop >> 16) & 0xFF)));
    const FittedRect fit = FitPicture(picture.width, picture.height, width, height);
    if (fit.width == 0) return frame;
    const QImage inside = ReferenceFrame(picture, noise, fit.width, fit.height, edges);
    for (int y = 0; y < fit.height; ++y) {
        for (int x = 0; x < fit.width; ++x)
            frame.setPixel(fit.x + x, fit.y + y, inside.pixel(x, y));
    }
    return frame;
}

struct FrameDifference {
    double meanAbs = 0;       // mean absolute channel difference
    int maxAbs = 0;           // largest channel difference
    double fractionOver = 0;  // share of pixels with a channel differing by more than the threshold
};

inline FrameDifference CompareFrames(const QImage& a, const QImage& b, int threshold) {
    FrameDifference result;
    if (a.size() != b.size() || a.isNull()) return {255, 255, 1};
    long long total = 0;
    long long over = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d[3] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))};
            total += d[0] + d[1] + d[2];
            const int m = std::max({d[0], d[1], d[2]});
            result.maxAbs = std::max(result.maxAbs, m);
            if (m > threshold) ++over;
        }
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    result.meanAbs = static_cast<double>(total) / (pixels * 3);
    result.fractionOver = static_cast<double>(over) / pixels;
    return result;
}

}  // namespace quellix::test
