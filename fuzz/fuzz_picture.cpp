// libFuzzer entry for the picture reader over every kind: each input goes to
// DecodePictureBytes with a largest side of 1024 pixels (so that a header
// promising a huge picture is refused before its buffer, and runs stay
// quick), and to the frame reader of animations, whose first 64 frames are
// read. Any result a sound reader could not give aborts, so that libFuzzer
// keeps the input: a picture of another kind than its bytes announce, of a
// size past the limit, whose buffer is not exactly its rows, that calls
// itself opaque with a transparent pixel; a refusal without a message or
// with pixels left behind; a frame whose canvas is not the animation's, more
// frames than it said, a first frame other than the still where both are the
// same picture.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "image/AnimationReader.h"
#include "image/PictureReader.h"

namespace {

constexpr std::int32_t kLargestSide = 1024;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_picture: broken: %s\n", what);
    std::abort();
}

void CheckPicture(const quellix::Picture& picture, std::span<const std::uint8_t> input) {
    Check(picture.width > 0 && picture.height > 0, "loaded with a size that is not positive");
    Check(picture.width <= kLargestSide && picture.height <= kLargestSide,
          "loaded past the largest side");
    const std::optional<quellix::PictureKind> kind =
        quellix::SniffPictureKind(input.first(std::min<std::size_t>(input.size(), 138)));
    Check(kind && *kind == picture.kind, "loaded as another kind than its bytes announce");
    const bool bmp = picture.kind == quellix::PictureKind::Bmp;
    Check(picture.layout == (bmp ? quellix::PixelLayout::Bgr24 : quellix::PixelLayout::Rgba32),
          "loaded into the wrong layout");
    Check(picture.rows != nullptr, "loaded without pixels");
    Check(__sanitizer_get_ownership(picture.rows.get()) != 0, "pixels are not one heap block");
    Check(__sanitizer_get_allocated_size(picture.rows.get()) == picture.Bytes(),
          "buffer is not height x stride bytes");
    const volatile std::uint8_t last = picture.rows[picture.Bytes() - 1];  // ASan: an overrun shows
    (void)last;
    if (bmp) {
        Check(picture.opaque && !picture.lossy, "a BMP transparent or lossy");
        return;
    }
    if (picture.opaque) {
        for (std::size_t i = 3; i < picture.Bytes(); i += 4) {
            Check(picture.rows[i] == 255, "opaque, yet a pixel is transparent");
        }
    }
}

constexpr std::uint32_t kFramesRead = 64;

bool Holds(std::span<const std::uint8_t> input, std::string_view text) {
    return std::search(input.begin(), input.end(), text.begin(), text.end()) != input.end();
}

// Whether the still reader and the first frame show the same picture: a
// GIF's first image; a PNG or WebP of one frame with no EXIF orientation to
// turn the still.
bool StillIsTheFirstFrame(const quellix::AnimationInfo& info, std::span<const std::uint8_t> input) {
    if (info.kind == quellix::PictureKind::Gif) return true;
    return info.frames == 1 && !Holds(input, "eXIf") && !Holds(input, "EXIF");
}

void CheckAnimation(std::span<const std::uint8_t> input, const quellix::PictureReadOptions& options,
                    const quellix::PictureRead& still) {
    const quellix::AnimationOpen open = quellix::OpenAnimationBytes(input, options);
    if (!open.Opened()) {
        Check(open.outcome == quellix::PictureRead::Outcome::kRefused,
              "cancelled without being asked");
        Check(!open.message.empty(), "an animation refused without a message");
        Check(open.reader == nullptr, "refused, yet a reader returned");
        return;
    }
    Check(open.message.empty(), "a message for an animation that opened");
    quellix::AnimationReader& reader = *open.reader;
    const quellix::AnimationInfo info = reader.Info();
    Check(info.width > 0 && info.height > 0 && info.width <= kLargestSide &&
              info.height <= kLargestSide,
          "a canvas of no size or past the largest side");
    Check(info.frames >= 1 && info.frames <= quellix::kMostAnimationFrames,
          "a frame count out of bounds");
    const std::optional<quellix::PictureKind> kind =
        quellix::SniffPictureKind(input.first(std::min<std::size_t>(input.size(), 138)));
    Check(kind && *kind == info.kind, "an animation of another kind than its bytes announce");
    for (std::uint32_t k = 0; k < std::min(info.frames, kFramesRead); ++k) {
        const quellix::FrameRead frame = reader.Next();
        if (!frame.Given()) {
            Check(frame.outcome == quellix::FrameRead::Outcome::kRefused,
                  "a frame cancelled or missing before the count said");
            Check(!frame.message.empty(), "a frame refused without a message");
            Check(reader.Next().outcome == frame.outcome, "a refused reader read on");
            return;
        }
        const quellix::Picture& canvas = reader.Canvas();
        Check(canvas.width == info.width && canvas.height == info.height &&
                  canvas.layout == quellix::PixelLayout::Rgba32 && canvas.rows != nullptr,
              "a frame that is not the animation's canvas");
        Check(canvas.opaque == info.opaque, "a frame not as opaque as the animation said");
        CheckPicture(canvas, input);
        if (k == 0 && still.Loaded() && StillIsTheFirstFrame(info, input) &&
            still.picture.width == canvas.width && still.picture.height == canvas.height) {
            Check(std::memcmp(still.picture.rows.get(), canvas.rows.get(), canvas.Bytes()) == 0,
                  "the first frame is not the still");
        }
    }
    if (info.frames <= kFramesRead) {
        Check(reader.Next().outcome == quellix::FrameRead::Outcome::kEnd,
              "more frames than the animation said");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    quellix::PictureReadOptions options;
    options.maxSide = kLargestSide;
    options.tooLargeMessage = "past the largest side";
    const quellix::PictureRead read = quellix::DecodePictureBytes(input, options);
    switch (read.outcome) {
        case quellix::PictureRead::Outcome::kLoaded:
            Check(read.message.empty(), "a message for a picture that loaded");
            CheckPicture(read.picture, input);
            break;
        case quellix::PictureRead::Outcome::kRefused:
            Check(!read.message.empty(), "refused without a message");
            Check(read.picture.rows == nullptr, "refused, yet pixels returned");
            break;
        case quellix::PictureRead::Outcome::kCancelled:
            Check(false, "cancelled without being asked");
    }
    CheckAnimation(input, options, read);
    return 0;
}
