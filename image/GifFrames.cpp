// GIF files read a frame at a time. Opening walks the file's records once
// without decoding any image: how many there are, the loop count, and
// whether any pixel can show through. Each frame then decodes one image
// onto the canvas the frame before left, after that frame's disposal: its
// part cleared to the transparent background, or put back as it was before
// it was drawn (kept aside for that, that part alone).
#include <optional>

#include "image/AnimationDecoders.h"
#include "image/ColourProfile.h"
#include "image/FrameCanvas.h"
#include "image/GifStream.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

namespace quellix {
namespace {

bool CoversTheScreen(const GifImage& image, std::int32_t width, std::int32_t height) {
    return image.left == 0 && image.top == 0 && image.width >= width && image.height >= height;
}

class GifFrames final : public AnimationReader {
public:
    GifFrames(const AnimationInfo& info, std::unique_ptr<HeldSource> held)
        : AnimationReader(info), m_held(std::move(held)) {}

    PictureRead Start() {
        m_stream.emplace(m_held->Source(), true);
        if (!m_stream->Open()) return m_stream->Refusal();
        if (!m_canvas.Make(Info().width, Info().height, PictureKind::Gif)) {
            return RefusedRead(kOutOfMemoryMessage);
        }
        m_canvas.Pixels().opaque = Info().opaque;
        return LoadedRead({});
    }

    const Picture& Canvas() const override { return m_canvas.Pixels(); }

protected:
    FrameRead ReadFrame() override {
        if (m_disposal == DISPOSE_BACKGROUND) m_canvas.Clear(m_rect);
        if (m_disposal == DISPOSE_PREVIOUS) m_canvas.Restore();
        GifImage image;
        switch (m_stream->NextImage(image)) {
            case GifStream::Step::kImage:
                break;
            case GifStream::Step::kEnd:
                // Fewer images than on opening: the file changed since.
                return RefusedFrame(RefusedRead(kGifCutMessage));
            case GifStream::Step::kFailed:
                return RefusedFrame(m_stream->Refusal());
        }
        m_rect = m_canvas.Clip(image.left, image.top, image.width, image.height);
        m_disposal = image.disposal;
        if (m_disposal == DISPOSE_PREVIOUS && !m_canvas.Keep(m_rect)) {
            return RefusedFrame(RefusedRead(kOutOfMemoryMessage));
        }
        if (!m_stream->Draw(image, m_canvas)) return RefusedFrame(m_stream->Refusal());
        if (FramesGiven() == 0)
            m_canvas.Pixels().iccProfile = ProfileOfRgbPixels(std::move(m_stream->Profile()));
        return GivenFrame(static_cast<std::uint32_t>(image.delay) * 10);
    }

private:
    std::unique_ptr<HeldSource> m_held;
    std::optional<GifStream> m_stream;
    FrameCanvas m_canvas;
    // How the frame before is disposed of, and its part of the canvas.
    int m_disposal = DISPOSAL_UNSPECIFIED;
    CanvasRect m_rect;
};

}  // namespace

AnimationOpen OpenGifFrames(std::unique_ptr<HeldSource> held) {
    ByteSource& source = held->Source();
    AnimationInfo info;
    info.kind = PictureKind::Gif;
    {
        GifStream walk(source, false);
        if (!walk.Open()) return RefusedOpen(walk.Refusal());
        info.width = walk.ScreenWidth();
        info.height = walk.ScreenHeight();
        if (const std::string_view tooLarge =
                SizeRefusal(static_cast<std::uint64_t>(info.width),
                            static_cast<std::uint64_t>(info.height), held->Options());
            !tooLarge.empty()) {
            return RefusedOpen(RefusedRead(tooLarge));
        }
        // A pixel shows through where an image has a transparent index,
        // where the first leaves part of the screen undrawn, and where a
        // disposal clears a part before the next image is drawn.
        bool opaque = true;
        bool clears = false;
        std::uint32_t count = 0;
        for (GifImage image;;) {
            const GifStream::Step step = walk.NextImage(image);
            if (step == GifStream::Step::kFailed) return RefusedOpen(walk.Refusal());
            if (step == GifStream::Step::kEnd) break;
            if (++count > kMostAnimationFrames)
                return RefusedOpen(RefusedRead(kTooManyFramesMessage));
            if (!walk.Skip()) return RefusedOpen(walk.Refusal());
            if (image.transparent >= 0 || clears ||
                (count == 1 && !CoversTheScreen(image, info.width, info.height))) {
                opaque = false;
            }
            clears = image.disposal == DISPOSE_BACKGROUND ||
                     (count == 1 && image.disposal == DISPOSE_PREVIOUS);
        }
        info.frames = count;
        info.loops = walk.Loops();
        info.opaque = opaque;
    }
    // The frames' reads count from the start again.
    source.CountProgressOf(source.Size());
    auto frames = std::make_unique<GifFrames>(info, std::move(held));
    if (const PictureRead started = frames->Start(); !started.Loaded()) return RefusedOpen(started);
    return OpenedAnimation(std::move(frames));
}

}  // namespace quellix
