// WebP files read a frame at a time through libwebp's animation decoder,
// which composites every frame on a canvas of its own (disposal, blending,
// a transparent background) from the whole file in memory, as libwebp reads
// it. Each frame's canvas is copied here, bottom-up, into the picture the
// reader hands out. A still file is its one frame, decoded as the still
// reader decodes it. A file whose header says it has no alpha is shown
// opaque, as its still is.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "image/AnimationDecoders.h"
#include "image/ColourProfile.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"
#include "image/WebpStatus.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {
namespace {

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete>;

// Whether the first frame is coded lossily; libwebp says it of the whole
// file only for a still.
bool Lossy(const WebPDemuxer* demux) {
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) return true;
    WebPBitstreamFeatures features;
    const bool lossy =
        WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
        features.format != 2;
    WebPDemuxReleaseIterator(&frame);
    return lossy;
}

class WebpFrames final : public AnimationReader {
public:
    // A still when `decoder` is null.
    WebpFrames(const AnimationInfo& info, std::unique_ptr<HeldSource> held,
               std::span<const std::uint8_t> bytes, AnimDecoder decoder, Picture canvas)
        : AnimationReader(info),
          m_held(std::move(held)),
          m_bytes(bytes),
          m_decoder(std::move(decoder)),
          m_canvas(std::move(canvas)) {}

    const Picture& Canvas() const override { return m_canvas; }

protected:
    FrameRead ReadFrame() override {
        if (m_held->Source().CancelRequested()) return RefusedFrame(CancelledRead());
        if (!m_decoder) return ReadStill();
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_decoder.get(), &canvas, &timestamp)) {
            return RefusedFrame(RefusedRead(kWebpDamagedMessage));
        }
        // The canvas is top-down and the decoder's own; rows go bottom-up into ours.
        const std::size_t stride = m_canvas.Stride();
        for (std::int32_t y = 0; y < m_canvas.height; ++y) {
            std::memcpy(m_canvas.Row(m_canvas.height - 1 - y),
                        canvas + stride * static_cast<std::size_t>(y), stride);
        }
        if (m_canvas.opaque) MakeOpaque();
        // Each timestamp is when its frame ends.
        const int milliseconds = std::max(timestamp - m_ended, 0);
        m_ended = timestamp;
        return GivenFrame(static_cast<std::uint32_t>(milliseconds));
    }

private:
    // A still is decoded as the still reader decodes it (the animation
    // decoder takes a header without the alpha flag at its word, and drops
    // an ALPH chunk's alpha), straight into the rows, bottom-up.
    FrameRead ReadStill() {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config))
            return RefusedFrame(RefusedRead(kWebpUnsupportedMessage));
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = m_canvas.rows.get();
        config.output.u.RGBA.stride = static_cast<int>(m_canvas.Stride());
        config.output.u.RGBA.size = m_canvas.Bytes();
        config.options.flip = 1;
        const VP8StatusCode status = WebPDecode(m_bytes.data(), m_bytes.size(), &config);
        WebPFreeDecBuffer(&config.output);  // the buffer is ours: frees nothing
        if (status != VP8_STATUS_OK) return RefusedFrame(WebpStatusRefusal(status));
        // A lossless bitstream's alpha flag is only a hint.
        if (m_canvas.opaque && !m_canvas.lossy) MakeOpaque();
        return GivenFrame(0);
    }

    void MakeOpaque() {
        std::uint8_t* rows = m_canvas.rows.get();
        for (std::size_t i = 3; i < m_canvas.Bytes(); i += 4) rows[i] = 255;
    }

    std::unique_ptr<HeldSource> m_held;
    std::span<const std::uint8_t> m_bytes;  // the whole file, which m_held holds
    AnimDecoder m_decoder;
    Picture m_canvas;
    int m_ended = 0;
};

}  // namespace

AnimationOpen OpenWebpFrames(std::unique_ptr<HeldSource> held) {
    ByteSource& source = held->Source();
    const std::span<const std::uint8_t> bytes = source.Whole();
    if (bytes.empty()) return RefusedOpen(SourceRefusal(source, kWebpCutMessage));

    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        status != VP8_STATUS_OK) {
        return RefusedOpen(WebpStatusRefusal(status));
    }
    if (const std::string_view tooLarge =
            SizeRefusal(static_cast<std::uint64_t>(features.width),
                        static_cast<std::uint64_t>(features.height), held->Options());
        !tooLarge.empty()) {
        return RefusedOpen(RefusedRead(tooLarge));
    }
    const WebPData data{bytes.data(), bytes.size()};
    // The animation decoder tells a damaged file from a cut one no better
    // than by failing: the demuxer says which.
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) {
        return RefusedOpen(RefusedRead(kWebpDamagedMessage));
    }
    if (state != WEBP_DEMUX_DONE) return RefusedOpen(RefusedRead(kWebpCutMessage));

    AnimationInfo info;
    info.kind = PictureKind::Webp;
    info.width = features.width;
    info.height = features.height;
    info.opaque = features.has_alpha == 0;
    info.lossy = features.has_animation ? Lossy(demux.get()) : features.format != 2;
    AnimDecoder decoder;
    if (features.has_animation) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            return RefusedOpen(RefusedRead(kWebpUnsupportedMessage));
        }
        options.color_mode = MODE_RGBA;  // straight alpha; MODE_rgbA would premultiply
        options.use_threads = 0;
        decoder.reset(WebPAnimDecoderNew(&data, &options));
        if (!decoder) return RefusedOpen(RefusedRead(kWebpDamagedMessage));
        WebPAnimInfo anim;
        if (!WebPAnimDecoderGetInfo(decoder.get(), &anim) ||
            anim.canvas_width != static_cast<std::uint32_t>(features.width) ||
            anim.canvas_height != static_cast<std::uint32_t>(features.height) ||
            anim.frame_count == 0) {
            return RefusedOpen(RefusedRead(kWebpDamagedMessage));
        }
        if (anim.frame_count > kMostAnimationFrames) {
            return RefusedOpen(RefusedRead(kTooManyFramesMessage));
        }
        info.frames = anim.frame_count;
        info.loops = anim.loop_count;
    }

    Picture canvas = RgbaPicture(info.width, info.height, PictureKind::Webp);
    if (!canvas.rows) return RefusedOpen(RefusedRead(kOutOfMemoryMessage));
    canvas.opaque = info.opaque;
    canvas.lossy = info.lossy;
    WebPChunkIterator icc;
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &icc)) {
        canvas.iccProfile = ProfileOfRgbPixels(
            std::vector<std::uint8_t>(icc.chunk.bytes, icc.chunk.bytes + icc.chunk.size));
        WebPDemuxReleaseChunkIterator(&icc);
    }
    return OpenedAnimation(std::make_unique<WebpFrames>(info, std::move(held), bytes,
                                                        std::move(decoder), std::move(canvas)));
}

}  // namespace quellix
