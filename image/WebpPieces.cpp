#include "image/WebpPieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "image/ConvertedBands.h"
#include "image/WebpEncoder.h"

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

bool WriteWithMetadata(Mux& mux, const EncodeOptions& options, const ByteSink& sink) {
    const std::vector<std::uint8_t> exif = options.description.empty()
                                               ? std::vector<std::uint8_t>()
                                               : ExifDescription(options.description);
    if (!options.iccProfile.empty() && !mux.Chunk("ICCP", options.iccProfile)) return false;
    if (!exif.empty() && !mux.Chunk("EXIF", exif)) return false;
    return mux.Assemble() && sink(mux.Output());
}

}  // namespace quellix
