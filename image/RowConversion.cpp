/*
 * Turns one row of pixels into the byte order and pixel size an encoder stores. ConvertRow picks a
 * helper by the source layout, and the helper switches on the stored format once per row. Nothing
 * is kept between calls, so rows can be converted on several threads as long as their outputs are
 * separate.
 */
#include "image/RowConversion.h"

#include <cstring>

namespace quellix {
namespace {

// c over white, rounded: c * a / 255 + 255 * (255 - a) / 255.
inline std::uint8_t OverWhite(std::uint8_t c, std::uint8_t a) {
    // Adding 127 rounds to nearest: c 100 at a 128 gives (12800 + 32385 + 127) / 255 = 177. The
    // sum peaks at 65152, so the result stays within 255.
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

void FromBgr(const std::uint8_t* in, std::uint8_t* out, StoredPixels pixels, std::int32_t width) {
    const auto n = static_cast<std::size_t>(width);
    switch (pixels) {
        case StoredPixels::Bgr:
            std::memcpy(out, in, n * 3);
            return;
        case StoredPixels::Rgb:
            for (std::size_t x = 0; x < n; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            return;
        case StoredPixels::Rgba:
            for (std::size_t x = 0; x < n; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
            return;
        case StoredPixels::Argb32:
            for (std::size_t x = 0; x < n; ++x, in += 3, out += 4) {
                // The shifts build a value, not a byte sequence, and memcpy stores it without
                // needing out to be aligned.
                const std::uint32_t word =
                    0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
                std::memcpy(out, &word, 4);
            }
            return;
    }
}

void FromRgba(const std::uint8_t* in, bool opaque, std::uint8_t* out, StoredPixels pixels,
              std::int32_t width) {
    const auto n = static_cast<std::size_t>(width);
    switch (pixels) {
        case StoredPixels::Rgba:
            // memcpy must not be given overlapping ranges, so a row converted in place skips it.
            if (in != out) std::memcpy(out, in, n * 4);
            if (opaque) {
                for (std::size_t x = 0; x < n; ++x) out[x * 4 + 3] = 255;
            }
            return;
        case StoredPixels::Argb32:
            for (std::size_t x = 0; x < n; ++x, in += 4, out += 4) {
                // A pixel is read whole into the word before it is written, which lets in and out
                // be the same row.
                const std::uint32_t alpha = opaque ? 255u : in[3];
                const std::uint32_t word =
                    alpha << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
                std::memcpy(out, &word, 4);
            }
            return;
        case StoredPixels::Rgb:
        case StoredPixels::Bgr: {
            const bool bgr = pixels == StoredPixels::Bgr;
            for (std::size_t x = 0; x < n; ++x, in += 4, out += 3) {
                // At alpha 255 OverWhite would return c unchanged, so the test just saves the
                // arithmetic; alpha 0 gives 255 in all three channels.
                const std::uint8_t a = opaque ? 255 : in[3];
                const std::uint8_t r = a == 255 ? in[0] : OverWhite(in[0], a);
                const std::uint8_t g = a == 255 ? in[1] : OverWhite(in[1], a);
                const std::uint8_t b = a == 255 ? in[2] : OverWhite(in[2], a);
                out[0] = bgr ? b : r;
                out[1] = g;
                out[2] = bgr ? r : b;
            }
            return;
        }
    }
}

}  // namespace

void ConvertRow(const std::uint8_t* in, PixelLayout layout, bool opaque, std::uint8_t* out,
                StoredPixels pixels, std::int32_t width) {
    if (layout == PixelLayout::Bgr24) {
        FromBgr(in, out, pixels, width);
    } else {
        FromRgba(in, opaque, out, pixels, width);
    }
}

}  // namespace quellix
