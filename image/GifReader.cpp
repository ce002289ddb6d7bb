// GIF files through giflib, read as a still: the first image drawn on a
// transparent logical screen as a viewer first shows it (at its place,
// clipped to the screen, its transparent index left transparent, interlaced
// rows at their places), read straight from the file through the source, no
// further than that image. The size rule and the largest side apply to the
// screen. A GIF's pixels are its palette's colours exactly: not lossy. An
// ICC profile in an ICCRGBG1 block before the image is kept.
#include "image/ByteSource.h"
#include "image/ColourProfile.h"
#include "image/FrameCanvas.h"
#include "image/GifStream.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

namespace quellix {
namespace {

PictureRead ReadGif(ByteSource& source, const PictureReadOptions& options) {
    GifStream stream(source, true);
    if (!stream.Open()) return stream.Refusal();
    const std::int32_t width = stream.ScreenWidth();
    const std::int32_t height = stream.ScreenHeight();
    if (const std::string_view tooLarge = SizeRefusal(static_cast<std::uint64_t>(width),
                                                      static_cast<std::uint64_t>(height), options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    GifImage image;
    if (stream.NextImage(image) != GifStream::Step::kImage) return stream.Refusal();
    FrameCanvas canvas;
    if (!canvas.Make(width, height, PictureKind::Gif)) return RefusedRead(kOutOfMemoryMessage);
    if (!stream.Draw(image, canvas)) return stream.Refusal();
    Picture picture = std::move(canvas.Pixels());
    // Every pixel drawn, none of them by a transparent index.
    picture.opaque = image.transparent < 0 && image.left == 0 && image.top == 0 &&
                     image.width >= width && image.height >= height;
    // The profile stays only where it describes the pixels, as for every kind.
    ColourSettling settling(std::move(stream.Profile()), DecodedColours::kRgb);
    return UprightRead(std::move(picture), 1, settling);
}

bool AnnouncesGif(std::span<const std::uint8_t> head) {
    return HeadHolds(head, "GIF87a") || HeadHolds(head, "GIF89a");
}

}  // namespace

const PictureDecoder& GifDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Gif,   6,      AnnouncesGif, ReadGif,
                                             LargestCodedExtent, "*.gif"};
    return kDecoder;
}

}  // namespace quellix
