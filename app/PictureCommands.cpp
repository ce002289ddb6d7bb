/*
 * Turns picture kinds into save formats, converts formats to the save chooser's filter numbers and
 * back, and words progress texts.
 */
#include "app/PictureCommands.h"

#include <iterator>

namespace quellix::picture_commands {

PictureFormat FormatOfKind(PictureKind kind) {
    switch (kind) {
        case PictureKind::Bmp:
            return PictureFormat::Bmp;
        case PictureKind::Png:
            return PictureFormat::Png;
        case PictureKind::Jpeg:
            return PictureFormat::Jpeg;
        case PictureKind::Webp:
            return PictureFormat::Webp;
        case PictureKind::Tiff:
            return PictureFormat::Tiff;
        case PictureKind::Gif:
            return PictureFormat::Gif;
    }
    return PictureFormat::Png;
}

int FilterIndexOf(PictureFormat format) {
    for (std::size_t i = 0; i < std::size(kSaveFilterFormats); ++i) {
        // Filters count from 1, the array from 0: WebP, at 2, gives 3.
        if (kSaveFilterFormats[i] == format) return static_cast<int>(i) + 1;
    }
    return 1;
}

PictureFormat FormatOfFilter(int index) {
    // An index outside the list, such as 0, falls back to the first filter, PNG.
    if (index < 1 || index > static_cast<int>(std::size(kSaveFilterFormats))) {
        return kSaveFilterFormats[0];
    }
    return kSaveFilterFormats[index - 1];
}

std::string Describe(const std::string& what, std::uint64_t done, std::uint64_t total) {
    // A zero total would divide by zero below.
    if (total == 0) return what;
    // Multiplying first keeps the fraction: 1 of 3 gives 100 / 3 = 33, not 0.
    return what + ": " + std::to_string(done * 100 / total) + "%";
}

}  // namespace quellix::picture_commands
