#include "image/WebpEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <functional>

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

bool FillPicture(const RowSource& rows, unsigned threads, WebPPicture& picture) {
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

// libwebp's reason for giving up, in words; empty for a shortage of memory
// and for work that was stopped.
std::string ReasonOf(WebPEncodingError error) {
    switch (error) {
        // A 16383 x 16383 picture has a million blocks of 16 x 16 pixels:
        // their modes alone pass the 512 KB the format has for them, even
        // coded as coarsely as libwebp can (partition_limit 100, one segment).
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "lossy WebP cannot code a picture this large: its blocks' modes pass the "
                   "512 KB the format has for them; write it as lossless WebP or another kind";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "WebP files hold at most 4 GB";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "WebP files hold at most 16383 x 16383 pixels";
        default:
            return {};
    }
}

bool WriteWebp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink,
               std::string* refusal) {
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
    picture->use_argb = 1;
    picture->width = rows.Width();
    picture->height = rows.Height();
    if (!WebPPictureAlloc(picture.Get())) return false;
    if (!FillPicture(rows, threads, *picture.Get())) return false;

    MemoryWriter writer;
    picture->writer = WebPMemoryWrite;
    picture->custom_ptr = writer.Get();
    picture->progress_hook = GoOn;
    picture->user_data = const_cast<std::function<bool()>*>(&options.stopped);
    if (!WebPEncode(&config, picture.Get())) {
        if (refusal) *refusal = ReasonOf(picture->error_code);
        return false;
    }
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
