// WebP files through libwebp: the whole file in memory (libwebp decodes
// from one buffer), its header judged before any pixel is decoded, a still
// picture decoded straight into the Rgba32 rows (libwebp's flip gives them
// bottom-up), the first frame of an animation decoded the same way into its
// place on the canvas, as libwebp's animation decoder shows it.
// The ICCP and EXIF chunks and the frames come from libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "image/ByteSource.h"
#include "image/ExifOrientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"
#include "image/WebpStatus.h"
#include "seams/Allocation.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {
namespace {

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IteratorRelease {
    void operator()(WebPIterator* frame) const { WebPDemuxReleaseIterator(frame); }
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

// A file whose header says it has no alpha is shown opaque, as libwebp's
// own tools show it; a lossless bitstream may still carry alpha values
// (its flag is only a hint), which libwebp writes out: set them opaque.
void MakeOpaque(Picture& picture) {
    std::uint8_t* rows = picture.rows.get();
    for (std::size_t i = 3; i < picture.Bytes(); i += 4) rows[i] = 255;
}

// Whether a frame of an animation is coded lossily.
bool FirstFrameLossy(const WebPIterator& frame) {
    WebPBitstreamFeatures features;
    return WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
           features.format != 2;
}

// Decodes a still bitstream straight into `size` bytes at `rows`, `stride`
// apart, its bottom row first.
VP8StatusCode DecodeInto(const std::uint8_t* bytes, std::size_t count, std::uint8_t* rows,
                         std::size_t stride, std::size_t size) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_UNSUPPORTED_FEATURE;
    config.output.colorspace = MODE_RGBA;  // straight alpha; MODE_rgbA would premultiply
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rows;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = size;
    config.options.flip = 1;
    const VP8StatusCode status = WebPDecode(bytes, count, &config);
    WebPFreeDecBuffer(&config.output);  // the buffer is ours: frees nothing
    return status;
}

PictureRead ReadWebp(ByteSource& source, const PictureReadOptions& options) {
    const std::span<const std::uint8_t> bytes = source.Whole();
    if (bytes.empty()) return SourceRefusal(source, kWebpCutMessage);

    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        status != VP8_STATUS_OK) {
        return WebpStatusRefusal(status);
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
    ColourSettling settling(std::vector<std::uint8_t>(icc.begin(), icc.end()),
                            DecodedColours::kRgb);

    if (!features.has_animation) {
        picture.lossy = features.format != 2;
        const VP8StatusCode status = DecodeInto(bytes.data(), bytes.size(), picture.rows.get(),
                                                picture.Stride(), picture.Bytes());
        if (status != VP8_STATUS_OK) return WebpStatusRefusal(status);
        if (picture.opaque && !picture.lossy) MakeOpaque(picture);
        return UprightRead(std::move(picture), orientation, settling);
    }

    // The first frame of an animation, as libwebp's animation decoder
    // composes it: a canvas of transparent black with the frame's own
    // pixels at its offset (a first frame has nothing to blend with). That
    // decoder holds two whole canvases besides ours: 3.1 GB for a canvas of
    // 16384 x 16384 whose frame is one pixel.
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return RefusedRead(kWebpDamagedMessage);
    const std::unique_ptr<WebPIterator, IteratorRelease> frameHeld(&frame);
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        frame.x_offset + frame.width > picture.width ||
        frame.y_offset + frame.height > picture.height) {
        return RefusedRead(kWebpDamagedMessage);
    }
    picture.lossy = FirstFrameLossy(frame);
    // Outside a frame smaller than the canvas, the canvas is transparent.
    picture.opaque =
        picture.opaque && frame.width == picture.width && frame.height == picture.height;
    // The canvas's empty part costs nothing until it is read.
    ZeroBytes(picture.rows.get(), picture.Bytes());
    // Flipped, libwebp writes the frame's top row last: at the lowest of its
    // rows in ours, which run bottom-up.
    const std::size_t stride = picture.Stride();
    const auto frameWidth = static_cast<std::size_t>(frame.width);
    const auto frameHeight = static_cast<std::size_t>(frame.height);
    std::uint8_t* const at = picture.Row(picture.height - frame.y_offset - frame.height) +
                             4 * static_cast<std::size_t>(frame.x_offset);
    const VP8StatusCode status = DecodeInto(frame.fragment.bytes, frame.fragment.size, at, stride,
                                            stride * (frameHeight - 1) + 4 * frameWidth);
    if (status != VP8_STATUS_OK) return WebpStatusRefusal(status);
    if (picture.opaque) MakeOpaque(picture);
    return UprightRead(std::move(picture), orientation, settling);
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

PictureRead WebpStatusRefusal(VP8StatusCode status) {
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

}  // namespace quellix
