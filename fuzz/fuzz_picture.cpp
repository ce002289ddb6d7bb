// libFuzzer entry for the picture reader over every kind: each input goes to
// DecodePictureBytes with a largest side of 1024 pixels (so that a header
// promising a huge picture is refused before its buffer, and runs stay
// quick). Any result a sound reader could not give aborts, so that libFuzzer
// keeps the input: a picture of another kind than its bytes announce, of a
// size past the limit, whose buffer is not exactly its rows, that calls
// itself opaque with a transparent pixel; a refusal without a message or
// with pixels left behind.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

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
    return 0;
}
