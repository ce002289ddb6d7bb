#include "image/ExifOrientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/ExifLibrary.h"

namespace quellix {
namespace {

constexpr std::array<std::uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

struct ExifDataFree {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> exif) {
    // Leaves room for the six header bytes, so the size still fits the unsigned int libexif takes.
    if (exif.empty() ||
        exif.size() > std::numeric_limits<unsigned int>::max() - kExifHeader.size()) {
        return 1;
    }
    // libexif wants the APP1 form; the chunks of PNG and WebP leave out its header.
    std::vector<std::uint8_t> withHeader;
    // The size is tested first, so the comparison cannot read past a shorter block.
    if (exif.size() < kExifHeader.size() ||
        !std::equal(kExifHeader.begin(), kExifHeader.end(), exif.begin())) {
        withHeader.reserve(kExifHeader.size() + exif.size());
        withHeader.assign(kExifHeader.begin(), kExifHeader.end());
        withHeader.insert(withHeader.end(), exif.begin(), exif.end());
        exif = withHeader;
    }
    const std::unique_ptr<ExifData, ExifDataFree> data(exif_data_new());
    if (!data) return 1;
    // Only the orientation is wanted: no maker notes, no repairs.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
    // The entry belongs to data and must not be freed here.
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
        entry->data == nullptr || entry->size < 2) {
        return 1;
    }
    // The block's own byte order matters: bytes 00 06 are 6 in big-endian order but 1536 in
    // little-endian, which would fall back to 1.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace quellix
