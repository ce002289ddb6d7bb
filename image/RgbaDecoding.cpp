/*
 * Carries an Rgba32 picture from header size to loaded read: judge the size, allocate rows, then
 * settle colours and turn upright. Failure comes back as a message, missing rows or a refused
 * read.
 */
#include "image/RgbaDecoding.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "image/Orientation.h"
#include "image/PictureDecoder.h"
#include "image/PictureMessages.h"
#include "seams/Allocation.h"

namespace quellix {

std::string_view SizeRefusal(std::uint64_t width, std::uint64_t height,
                             const PictureReadOptions& options) {
    // Both below 2^32 from every header read here, so the product fits.
    constexpr std::uint64_t kLargest = kLargestPictureBytes;
    // 30000 by 20000 needs 2,400,000,000 bytes, so it is refused although neither side alone is
    // too large.
    if (width > kLargest || height > kLargest || width * 4 * height > kLargest) {
        return kTooLargeMessage;
    }
    if (options.PastLargestSide(width, height)) return options.tooLargeMessage;
    return {};
}

Picture RgbaPicture(std::int32_t width, std::int32_t height, PictureKind kind) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = PixelLayout::Rgba32;
    picture.kind = kind;
    picture.rows = TryAllocateArray<std::uint8_t>(picture.Bytes());
    return picture;
}

PictureRead UprightRead(Picture picture, int orientation, ColourSettling& colours) {
    colours.Settle(picture);
    if (!ApplyOrientation(picture, orientation)) return RefusedRead(kOutOfMemoryMessage);
    PictureRead read = LoadedRead(std::move(picture));
    // Read after Settle has run; a failed turn has already returned without the note.
    if (!colours.Note().empty()) read.notes.push_back(colours.Note());
    return read;
}

void UnpremultiplyRgba(Picture& picture) {
    std::uint8_t* p = picture.rows.get();
    const std::size_t pixels = picture.Bytes() / 4;
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. A sample
            // above its alpha would pass 255, hence the cap; alpha 0 must not reach the division.
            p[c] =
                a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
}

}  // namespace quellix
