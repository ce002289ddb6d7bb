#include "image/WebpEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "image/BandPipeline.h"
#include "image/ConvertedBands.h"

namespace quellix {
namespace {

// Measured on a displaced photograph at 4000 x 3000, quality 92
// (bench_encoders): method 0 took 630 ms for 36.36 dB PSNR, the default
// method 4 1301 ms for 36.48 dB, at the same size within 1%.
constexpr int kLossyMethod = 0;
// Lossless is exact at every effort; only time and size change. The same
// picture: preset 0 took 582 ms for 20.2 MB, preset 1 2772 ms for 18.8 MB.
constexpr int kLosslessLevel = 0;

class WebpPicture {
public:
    WebpPicture() { m_ready = WebPPictureInit(&m_picture) != 0; }
    ~WebpPicture() { WebPPictureFree(&m_picture); }
    WebpPicture(const WebpPicture&) = delete;
    WebpPicture& operator=(const WebpPicture&) = delete;

    bool Ready() const { return m_ready; }
    WebPPicture* operator->() { return &m_picture; }
    WebPPicture* Get() { return &m_picture; }

private:
    WebPPicture m_picture{};
    bool m_ready = false;
};

class MemoryWriter {
public:
    MemoryWriter() { WebPMemoryWriterInit(&m_writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&m_writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;

    WebPMemoryWriter* Get() { return &m_writer; }
    WebPData Data() const { return {m_writer.mem, m_writer.size}; }

private:
    WebPMemoryWriter m_writer{};
};

class Mux {
public:
    Mux() : m_mux(WebPMuxNew()) { WebPDataInit(&m_output); }
    ~Mux() {
        WebPDataClear(&m_output);
        if (m_mux) WebPMuxDelete(m_mux);
    }
    Mux(const Mux&) = delete;
    Mux& operator=(const Mux&) = delete;

    // The data must outlive Assemble: nothing is copied.
    bool Image(const WebPData& data) {
        return m_mux && WebPMuxSetImage(m_mux, &data, 0) == WEBP_MUX_OK;
    }
    bool Chunk(const char (&fourcc)[5], std::span<const std::uint8_t> bytes) {
        const WebPData data{bytes.data(), bytes.size()};
        return WebPMuxSetChunk(m_mux, fourcc, &data, 0) == WEBP_MUX_OK;
    }
    bool Assemble() { return WebPMuxAssemble(m_mux, &m_output) == WEBP_MUX_OK; }
    std::span<const std::uint8_t> Output() const { return {m_output.bytes, m_output.size}; }

private:
    WebPMux* m_mux;
    WebPData m_output{};
};

// Lossless: the rows as libwebp's ARGB words.
bool FillArgb(const RowSource& rows, unsigned threads, WebPPicture& picture) {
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

void CopyPlaneRows(const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride,
                   std::size_t bytes, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(r) * toStride,
                    from + static_cast<std::ptrdiff_t>(r) * fromStride, bytes);
    }
}

// Lossy: each band's rows become its rows of the Y, U, V (and A) planes on
// the worker that made them, through libwebp's own conversion of RGBA rows,
// so that the planes are exactly those libwebp makes of the whole picture
// (which it would do on one thread). A pair of rows shares its U and V, so
// the bands hold pairs; the last odd row is the picture's own, as in
// libwebp's pass.
bool FillPlanes(const RowSource& rows, unsigned threads, WebPPicture& picture) {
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

// libwebp's passes over the whole picture take seconds on a large one: it
// asks this between steps, and stops when the caller no longer wants it.
int GoOn(int /*percent*/, const WebPPicture* picture) {
    const auto* stopped = static_cast<const std::function<bool()>*>(picture->user_data);
    return *stopped && (*stopped)() ? 0 : 1;
}

}  // namespace

std::vector<std::uint8_t> ExifDescription(std::string_view description) {
    description = description.substr(0, description.find('\0'));
    const auto count = static_cast<std::uint32_t>(description.size() + 1);
    // Header (8), one directory: entry count (2), one entry (12), next (4).
    constexpr std::uint32_t kTextAt = 8 + 2 + 12 + 4;
    std::vector<std::uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    const auto put16 = [&](std::uint16_t value) {
        exif.push_back(static_cast<std::uint8_t>(value));
        exif.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    const auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) exif.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put16(270);  // ImageDescription
    put16(2);    // ASCII
    put32(count);
    // Up to four bytes stand in the entry itself.
    const std::size_t valueAt = exif.size();
    put32(count <= 4 ? 0 : kTextAt);
    put32(0);  // no further directory
    if (count <= 4) {
        std::copy(description.begin(), description.end(),
                  exif.begin() + static_cast<std::ptrdiff_t>(valueAt));
    } else {
        exif.insert(exif.end(), description.begin(), description.end());
        exif.push_back(0);
    }
    return exif;
}

bool WriteWebp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    if (rows.Width() > WEBP_MAX_DIMENSION || rows.Height() > WEBP_MAX_DIMENSION) return false;
    const unsigned threads = EncoderThreads(options.threads);
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    if (options.lossless) {
        if (!WebPConfigLosslessPreset(&config, kLosslessLevel)) return false;
    } else {
        config.quality = static_cast<float>(std::clamp(options.quality, 1, 100));
        config.method = kLossyMethod;
    }
    config.thread_level = threads > 1 ? 1 : 0;
    if (!WebPValidateConfig(&config)) return false;

    WebpPicture picture;
    if (!picture.Ready()) return false;
    picture->use_argb = options.lossless ? 1 : 0;
    // An alpha plane that turns out opaque is left out of the file by libwebp.
    picture->colorspace = rows.OpaqueRows() ? WEBP_YUV420 : WEBP_YUV420A;
    picture->width = rows.Width();
    picture->height = rows.Height();
    if (!WebPPictureAlloc(picture.Get())) return false;
    const bool filled = options.lossless ? FillArgb(rows, threads, *picture.Get())
                                         : FillPlanes(rows, threads, *picture.Get());
    if (!filled) return false;

    MemoryWriter writer;
    picture->writer = WebPMemoryWrite;
    picture->custom_ptr = writer.Get();
    picture->progress_hook = GoOn;
    picture->user_data = const_cast<std::function<bool()>*>(&options.stopped);
    if (!WebPEncode(&config, picture.Get())) return false;
    // The picture is no longer needed: give its memory back before the mux
    // copies the file.
    WebPPictureFree(picture.Get());

    if (options.iccProfile.empty() && options.description.empty()) {
        const WebPData data = writer.Data();
        return sink({data.bytes, data.size});
    }
    const std::vector<std::uint8_t> exif = options.description.empty()
                                               ? std::vector<std::uint8_t>()
                                               : ExifDescription(options.description);
    Mux mux;
    if (!mux.Image(writer.Data())) return false;
    if (!options.iccProfile.empty() && !mux.Chunk("ICCP", options.iccProfile)) return false;
    if (!exif.empty() && !mux.Chunk("EXIF", exif)) return false;
    return mux.Assemble() && sink(mux.Output());
}

}  // namespace quellix
