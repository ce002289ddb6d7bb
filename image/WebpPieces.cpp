#include "image/WebpPieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "image/ConvertedBands.h"
#include "image/WebpEncoder.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {
namespace {

// Measured on a displaced photograph at 4000 x 3000, quality 92
// (bench_encoders): method 0 took 630 ms for 36.36 dB PSNR, the default
// method 4 1301 ms for 36.48 dB, at the same size within 1%.
constexpr int kLossyMethod = 0;
// Lossless is exact at every effort; only time and size change. The same
// picture: preset 0 took 582 ms for 20.2 MB, preset 1 2772 ms for 18.8 MB.
constexpr int kLosslessLevel = 0;

int GoOn(int /*percent*/, const WebPPicture* picture) {
    const auto* stopped = static_cast<const std::function<bool()>*>(picture->user_data);
    return *stopped && (*stopped)() ? 0 : 1;
}

void CopyPlaneRows(const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride,
                   std::size_t bytes, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(r) * toStride,
                    from + static_cast<std::ptrdiff_t>(r) * fromStride, bytes);
    }
}

}  // namespace

void HearStop(WebPPicture& picture, const EncodeOptions& options) {
    picture.progress_hook = GoOn;
    picture.user_data = const_cast<std::function<bool()>*>(&options.stopped);
}

bool WebpConfigFor(const EncodeOptions& options, unsigned threads, WebPConfig& config) {
    if (!WebPConfigInit(&config)) return false;
    if (options.lossless) {
        if (!WebPConfigLosslessPreset(&config, kLosslessLevel)) return false;
    } else {
        config.quality = static_cast<float>(std::clamp(options.quality, 1, 100));
        config.method = kLossyMethod;
    }
    config.thread_level = threads > 1 ? 1 : 0;
    return WebPValidateConfig(&config) != 0;
}

bool FillWebpPicture(const RowSource& rows, unsigned threads, WebPPicture& picture) {
    const auto wordsPerRow = static_cast<std::size_t>(picture.argb_stride);
    return ForEachConvertedBand(
        rows, StoredPixels::Argb32, static_cast<std::size_t>(rows.Width()) * 4, RowOrder::TopDown,
        threads, [&](const ConvertedBand& band) {
            for (std::int32_t r = 0; r < band.count; ++r) {
                std::memcpy(
                    picture.argb + wordsPerRow * static_cast<std::size_t>(band.firstRow + r),
                    band.rows + band.stride * static_cast<std::size_t>(r), band.stride);
            }
            return true;
        });
}

// Lossy: each band's rows become its rows of the Y, U, V (and A) planes on
// the worker that made them, through libwebp's own conversion of RGBA rows,
// so that the planes are exactly those libwebp makes of the whole picture
// (which it would do on one thread). A pair of rows shares its U and V, so
// the bands hold pairs; the last odd row is the picture's own, as in
// libwebp's pass.
bool FillWebpPlanes(const RowSource& rows, unsigned threads, WebPPicture& picture) {
    std::vector<WebpPicture> parts(ConvertedBandSlots(threads));
    const auto width = static_cast<std::size_t>(picture.width);
    const std::size_t halfWidth = (width + 1) / 2;
    ConvertedBandWork work;
    work.rowMultiple = 2;
    work.finish = [&](const ConvertedBand& band) {
        WebpPicture& part = parts[band.slot];
        if (!part.Ready()) return false;
        part->use_argb = 0;
        part->width = picture.width;
        part->height = band.count;
        if (!WebPPictureImportRGBA(part.Get(), band.rows, static_cast<int>(band.stride))) {
            return false;
        }
        const std::int32_t top = band.firstRow;
        CopyPlaneRows(part->y, part->y_stride, picture.y + std::ptrdiff_t{top} * picture.y_stride,
                      picture.y_stride, width, band.count);
        const std::int32_t halfRows = (band.count + 1) / 2;
        const std::ptrdiff_t halfTop = top / 2;
        CopyPlaneRows(part->u, part->uv_stride, picture.u + halfTop * picture.uv_stride,
                      picture.uv_stride, halfWidth, halfRows);
        CopyPlaneRows(part->v, part->uv_stride, picture.v + halfTop * picture.uv_stride,
                      picture.uv_stride, halfWidth, halfRows);
        if (picture.a) {
            std::uint8_t* alpha = picture.a + std::ptrdiff_t{top} * picture.a_stride;
            // libwebp keeps no alpha plane for a band that is opaque.
            if (part->a) {
                CopyPlaneRows(part->a, part->a_stride, alpha, picture.a_stride, width, band.count);
            } else {
                for (std::int32_t r = 0; r < band.count; ++r) {
                    std::memset(alpha + std::ptrdiff_t{r} * picture.a_stride, 0xFF, width);
                }
            }
        }
        return true;
    };
    work.take = [](const ConvertedBand&) { return true; };
    return ForEachConvertedBand(rows, StoredPixels::Rgba, width * 4, RowOrder::TopDown, threads,
                                work);
}

bool WriteWithMetadata(Mux& mux, const EncodeOptions& options, const ByteSink& sink) {
    const std::vector<std::uint8_t> exif = options.description.empty()
                                               ? std::vector<std::uint8_t>()
                                               : ExifDescription(options.description);
    if (!options.iccProfile.empty() && !mux.Chunk("ICCP", options.iccProfile)) return false;
    if (!exif.empty() && !mux.Chunk("EXIF", exif)) return false;
    return mux.Assemble() && sink(mux.Output());
}

}  // namespace quellix
