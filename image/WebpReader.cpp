// WebP files through libwebp: the whole file in memory (libwebp decodes
// from one buffer), its header judged before any pixel is decoded, a still
// picture decoded straight into the Rgba32 rows (libwebp's flip gives them
// bottom-up), the first frame of an animation composited by libwebp's
// animation decoder as a viewer shows it. The ICCP and EXIF chunks come
// from libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "image/ByteSource.h"
#include "image/ExifOrientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

namespace quellix {
namespace {

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The chunk's bytes, empty when the file holds none.
std::span<const std::uint8_t> Chunk(WebPDemuxer* demux, const char fourcc[4]) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
    const std::span<const std::uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.size);
    // The iterator only points into the demuxer's data; releasing it frees nothing we use.
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

PictureRead StatusRefusal(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return RefusedRead(kWebpCutMessage);
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return RefusedRead(kWebpUnsupportedMessage);
        case VP8_STATUS_OUT_OF_MEMORY:
            return RefusedRead(kOutOfMemoryMessage);
        default:
            return RefusedRead(kWebpDamagedMessage);
    }
}

// A file whose header says it has no alpha is shown opaque, as libwebp's
// own tools show it; a lossless bitstream may still carry alpha values
// (its flag is only a hint), which libwebp writes out: set them opaque.
void MakeOpaque(Picture& picture) {
    std::uint8_t* rows = picture.rows.get();
    for (std::size_t i = 3; i < picture.Bytes(); i += 4) rows[i] = 255;
}

// Whether the first frame of an animation is coded lossily.
bool FirstFrameLossy(WebPDemuxer* demux) {
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) return true;
    WebPBitstreamFeatures features;
    const bool lossy =
        WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
        features.format != 2;
    WebPDemuxReleaseIterator(&frame);
    return lossy;
}

PictureRead ReadWebp(ByteSource& source, const PictureReadOptions& options) {
    const std::span<const std::uint8_t> bytes = source.Whole();
    if (bytes.empty()) return SourceRefusal(source, kWebpCutMessage);

    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        status != VP8_STATUS_OK) {
        return StatusRefusal(status);
    }
    if (const std::string_view tooLarge =
            SizeRefusal(static_cast<std::uint64_t>(features.width),
                        static_cast<std::uint64_t>(features.height), options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }

    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) return RefusedRead(kWebpDamagedMessage);
    if (state != WEBP_DEMUX_DONE) return RefusedRead(kWebpCutMessage);
    const std::span<const std::uint8_t> icc = Chunk(demux.get(), "ICCP");
    const std::span<const std::uint8_t> exif = Chunk(demux.get(), "EXIF");
    const int orientation = exif.empty() ? 1 : ExifOrientation(exif);

    if (source.CancelRequested()) return CancelledRead();
    Picture picture = RgbaPicture(features.width, features.height, PictureKind::Webp);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.opaque = features.has_alpha == 0;
    picture.iccProfile.assign(icc.begin(), icc.end());

    if (!features.has_animation) {
        picture.lossy = features.format != 2;
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return RefusedRead(kWebpUnsupportedMessage);
        config.output.colorspace = MODE_RGBA;  // straight alpha; MODE_rgbA would premultiply
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.rows.get();
        config.output.u.RGBA.stride = static_cast<int>(picture.Stride());
        config.output.u.RGBA.size = picture.Bytes();
        config.options.flip = 1;
        const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
        WebPFreeDecBuffer(&config.output);  // the buffer is ours: frees nothing
        if (status != VP8_STATUS_OK) return StatusRefusal(status);
        if (picture.opaque && !picture.lossy) MakeOpaque(picture);
        return UprightRead(std::move(picture), orientation);
    }

    picture.lossy = FirstFrameLossy(demux.get());
    WebPAnimDecoderOptions animOptions;
    if (!WebPAnimDecoderOptionsInit(&animOptions)) return RefusedRead(kWebpUnsupportedMessage);
    animOptions.color_mode = MODE_RGBA;
    animOptions.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &animOptions));
    if (!decoder) return RefusedRead(kWebpDamagedMessage);
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        info.canvas_width != static_cast<std::uint32_t>(features.width) ||
        info.canvas_height != static_cast<std::uint32_t>(features.height)) {
        return RefusedRead(kWebpDamagedMessage);
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        return RefusedRead(kWebpDamagedMessage);
    }
    // The canvas is top-down and the decoder's own; rows go bottom-up into ours.
    const std::size_t stride = picture.Stride();
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(picture.Row(picture.height - 1 - y),
                    canvas + stride * static_cast<std::size_t>(y), stride);
    }
    if (picture.opaque) MakeOpaque(picture);
    return UprightRead(std::move(picture), orientation);
}

// A RIFF file ends where its size field says: 8 bytes of its own header and
// that many more.
FileExtent WebpExtent(std::span<const std::uint8_t> head) {
    if (head.size() < 8) return {head.size(), true};
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size |= std::uint64_t{head[4 + i]} << (8 * i);
    return {8 + size, true};
}

bool AnnouncesWebp(std::span<const std::uint8_t> head) {
    return HeadHolds(head, "RIFF") && HeadHolds(head, "WEBP", 8);
}

}  // namespace

const PictureDecoder& WebpDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Webp, 12,         AnnouncesWebp,
                                             ReadWebp,          WebpExtent, "*.webp"};
    return kDecoder;
}

}  // namespace quellix
