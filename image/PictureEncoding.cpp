/*
 * Maps names and keywords to picture formats, tells whether a format can hold a given size, and
 * sends the rows to that format's encoder. WritePicture repeats the size check itself, so an
 * encoder is not started on a picture its format cannot hold. It reports failure as false,
 * including the shortages of memory or threads that encoders throw.
 */
#include "image/PictureEncoding.h"

#include <webp/encode.h>

#include <cctype>
#include <limits>
#include <system_error>

#include "image/BmpEncoder.h"
#include "image/GifEncoder.h"
#include "image/JpegEncoder.h"
#include "image/PngEncoder.h"
#include "image/TiffEncoder.h"
#include "image/WebpEncoder.h"

namespace quellix {
namespace {

// libjpeg's JPEG_MAX_DIMENSION, without its header here.
constexpr std::int32_t kJpegMaxSide = 65500;
// A GIF's sizes are 16-bit.
constexpr std::int32_t kGifMaxSide = 65535;

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::string MaxSize(std::string_view kind, std::int32_t side) {
    const std::string n = std::to_string(side);
    return std::string(kind) + " files hold at most " + n + " x " + n + " pixels";
}

}  // namespace

std::optional<PictureFormat> PictureFormatOfName(const std::filesystem::path& name) {
    const std::string extension = Lowered(name.extension().string());
    if (extension.empty()) return std::nullopt;
    // The extension still has its dot: "photo.JPG" gives ".jpg" and then "jpg". A name ending in a
    // bare dot leaves an empty word, which matches no format.
    return PictureFormatOfKeyword(std::string_view(extension).substr(1));
}

std::optional<PictureFormat> PictureFormatOfKeyword(std::string_view word) {
    const std::string lowered = Lowered(word);
    if (lowered == "png") return PictureFormat::Png;
    if (lowered == "bmp") return PictureFormat::Bmp;
    if (lowered == "jpg" || lowered == "jpeg") return PictureFormat::Jpeg;
    if (lowered == "webp") return PictureFormat::Webp;
    if (lowered == "tif" || lowered == "tiff") return PictureFormat::Tiff;
    if (lowered == "gif") return PictureFormat::Gif;
    return std::nullopt;
}

std::string_view ExtensionOf(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return ".png";
        case PictureFormat::Bmp:
            return ".bmp";
        case PictureFormat::Jpeg:
            return ".jpg";
        case PictureFormat::Webp:
            return ".webp";
        case PictureFormat::Tiff:
            return ".tif";
        case PictureFormat::Gif:
            return ".gif";
    }
    // Reached only by a value outside the enumeration.
    return ".png";
}

std::optional<std::string> FormatRefusal(PictureFormat format, std::int32_t width,
                                         std::int32_t height) {
    // Goes first, so that the sizes below are positive and the cast of the height to unsigned
    // cannot wrap.
    if (width <= 0 || height <= 0) return "the picture has no pixels";
    switch (format) {
        case PictureFormat::Bmp: {
            // Reckoned in 64 bits, as the product may not fit in 32. At three bytes a pixel, 40000
            // x 40000 takes 4,800,000,000 bytes, over the limit of 4,294,967,295, while 30000 x
            // 30000 takes 2,700,000,000 and passes.
            const std::uint64_t bytes =
                RowStride(PixelLayout::Bgr24, width) * static_cast<std::uint64_t>(height);
            // The 14-byte file header and the 40-byte picture header count too, since BMP stores
            // the size of the whole file in 32 bits.
            if (14 + 40 + bytes > std::numeric_limits<std::uint32_t>::max()) {
                return std::string("BMP files hold at most 4 GiB of pixels");
            }
            break;
        }
        case PictureFormat::Jpeg:
            if (width > kJpegMaxSide || height > kJpegMaxSide) return MaxSize("JPEG", kJpegMaxSide);
            break;
        case PictureFormat::Webp:
            if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
                return MaxSize("WebP", WEBP_MAX_DIMENSION);
            }
            break;
        case PictureFormat::Gif:
            if (width > kGifMaxSide || height > kGifMaxSide) return MaxSize("GIF", kGifMaxSide);
            break;
        case PictureFormat::Png:
        case PictureFormat::Tiff:
            // Both formats store their sides in fields that hold any positive std::int32_t, so
            // there is no side to refuse.
            break;
    }
    return std::nullopt;
}

bool WritePicture(const RowSource& rows, PictureFormat format, const EncodeOptions& options,
                  const ByteSink& sink, std::string* refusal) {
    // `refusal` is left untouched here; the words for this case come from calling FormatRefusal.
    if (FormatRefusal(format, rows.Width(), rows.Height())) return false;
    try {
        switch (format) {
            case PictureFormat::Png:
                return WritePng(rows, options, sink);
            case PictureFormat::Bmp:
                return WriteBmp(rows, options, sink);
            case PictureFormat::Jpeg:
                return WriteJpeg(rows, options, sink);
            case PictureFormat::Webp:
                // The only encoder that is handed `refusal`; for the others a false comes without
                // words.
                return WriteWebp(rows, options, sink, refusal);
            case PictureFormat::Tiff:
                return WriteTiff(rows, options, sink);
            case PictureFormat::Gif:
                return WriteGif(rows, options, sink);
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
        // No thread to be had, which under a memory limit is memory too.
    }
    // After an exception the sink may already have taken the beginning of a file, so what it holds
    // is not to be kept as a picture.
    return false;
}

}  // namespace quellix
