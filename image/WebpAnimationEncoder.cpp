// Animated WebP through libwebpmux's WebPAnimEncoder. Every frame is a key
// frame: the frames are the same picture displaced anew, which moves nearly
// every pixel, so a frame of the changes alone saves nothing, and each frame
// is compressed once instead of once as a key frame and once as changes.
// Lossless frames stay lossless (no mixed mode, nothing "similar enough"
// merged), so each decodes to exactly its pixels. The encoder keeps the
// compressed frames until the file is assembled: the container states its
// size before them.
#include <algorithm>
#include <limits>

#include "image/AnimationFrames.h"
#include "image/BandPipeline.h"
#include "image/WebpPieces.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {
namespace {

// The frame times a frame's header holds: 24 bits of milliseconds, and the
// encoder takes none of 0.
constexpr std::uint32_t kMaxDuration = (1u << 24) - 1;
constexpr std::uint32_t kMinDuration = 1;

class AnimEncoder {
public:
    AnimEncoder(std::int32_t width, std::int32_t height, const WebPAnimEncoderOptions& options)
        : m_encoder(WebPAnimEncoderNew(width, height, &options)) {}
    ~AnimEncoder() { Release(); }
    AnimEncoder(const AnimEncoder&) = delete;
    AnimEncoder& operator=(const AnimEncoder&) = delete;

    WebPAnimEncoder* Get() const { return m_encoder; }
    // Lets go of the compressed frames it holds.
    void Release() {
        if (m_encoder) WebPAnimEncoderDelete(m_encoder);
        m_encoder = nullptr;
    }

private:
    WebPAnimEncoder* m_encoder;
};

class OwnedData {
public:
    OwnedData() { WebPDataInit(&m_data); }
    ~OwnedData() { WebPDataClear(&m_data); }
    OwnedData(const OwnedData&) = delete;
    OwnedData& operator=(const OwnedData&) = delete;

    WebPData* Get() { return &m_data; }

private:
    WebPData m_data{};
};

WebPAnimEncoderOptions AnimationOptions(const AnimationShape& shape) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = static_cast<int>(
        std::min<std::uint32_t>(shape.loops, std::numeric_limits<std::uint16_t>::max()));
    options.anim_params.bgcolor = 0;  // transparent, where a player clears to it
    options.minimize_size = 0;
    options.kmin = 0;
    options.kmax = 1;  // every frame a key frame
    options.allow_mixed = 0;
    options.verbose = 0;
    return options;
}

class WebpAnimationFrames final : public AnimationFrames {
public:
    WebpAnimationFrames(const AnimationShape& shape, const EncodeOptions& options,
                        const ByteSink& sink)
        : m_shape(shape),
          m_options(options),
          m_sink(sink),
          m_threads(EncoderThreads(options.threads)),
          m_encoder(shape.width, shape.height, AnimationOptions(shape)) {
        m_ready = m_encoder.Get() && WebpConfigFor(options, m_threads, m_config);
    }

    bool Add(const RowSource& rows, std::uint32_t, std::uint32_t milliseconds) override {
        if (!m_ready) return false;
        WebpPicture picture;
        if (!picture.Ready()) return false;
        picture->use_argb = 1;
        picture->width = m_shape.width;
        picture->height = m_shape.height;
        if (!WebPPictureAlloc(picture.Get())) return false;
        if (!FillWebpPicture(rows, m_threads, *picture.Get())) return false;
        HearStop(*picture.Get(), m_options);
        if (!WebPAnimEncoderAdd(m_encoder.Get(), picture.Get(), Timestamp(), &m_config)) {
            return false;
        }
        m_time += std::clamp(milliseconds, kMinDuration, kMaxDuration);
        return true;
    }

    bool Finish() override {
        if (!m_ready || m_time > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        // The end of the last frame's time.
        if (!WebPAnimEncoderAdd(m_encoder.Get(), nullptr, Timestamp(), nullptr)) return false;
        OwnedData file;
        if (!WebPAnimEncoderAssemble(m_encoder.Get(), file.Get())) return false;
        // The file holds every frame now: the encoder's copies go before
        // the metadata is put in, which takes one more.
        m_encoder.Release();
        m_ready = false;
        if (m_options.iccProfile.empty() && m_options.description.empty()) {
            return m_sink({file.Get()->bytes, file.Get()->size});
        }
        Mux mux(*file.Get());
        return mux.Ready() && WriteWithMetadata(mux, m_options, m_sink);
    }

private:
    int Timestamp() const {
        return static_cast<int>(std::min<std::uint64_t>(
            m_time, static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
    }

    const AnimationShape& m_shape;
    const EncodeOptions& m_options;
    const ByteSink& m_sink;
    const unsigned m_threads;
    AnimEncoder m_encoder;
    WebPConfig m_config{};
    bool m_ready = false;
    std::uint64_t m_time = 0;
};

}  // namespace

std::unique_ptr<AnimationFrames> StartWebpAnimation(const AnimationShape& shape,
                                                    const EncodeOptions& options,
                                                    const ByteSink& sink) {
    return std::make_unique<WebpAnimationFrames>(shape, options, sink);
}

}  // namespace quellix
