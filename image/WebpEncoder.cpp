#include "image/WebpEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>

#include "image/BandPipeline.h"
#include "image/WebpPieces.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {
// Builds a little-endian TIFF block with a single ImageDescription entry. "Hello" has count 6, so
// its text goes at offset 26 and the block is 32 bytes; "Hi" has count 3, fits in the entry, and
// the block ends at 26.
std::vector<std::uint8_t> ExifDescription(std::string_view description) {
    // The stored text ends at its first NUL, so anything after one is dropped; without one, find
    // returns npos and the whole text stays.
    description = description.substr(0, description.find('\0'));
    // An ASCII value's count includes the terminating NUL.
    const auto count = static_cast<std::uint32_t>(description.size() + 1);
    // Header (8), one directory: entry count (2), one entry (12), next (4).
    constexpr std::uint32_t kTextAt = 8 + 2 + 12 + 4;
    std::vector<std::uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    const auto put16 = [&](std::uint16_t value) {
        exif.push_back(static_cast<std::uint8_t>(value));
        exif.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    const auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) exif.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put16(270);  // ImageDescription
    put16(2);    // ASCII
    put32(count);
    // Up to four bytes stand in the entry itself.
    const std::size_t valueAt = exif.size();
    put32(count <= 4 ? 0 : kTextAt);
    put32(0);  // no further directory
    // The four zero bytes already written are overwritten by at most three characters, so the
    // terminator is in place.
    if (count <= 4) {
        std::copy(description.begin(), description.end(),
                  exif.begin() + static_cast<std::ptrdiff_t>(valueAt));
    } else {
        exif.insert(exif.end(), description.begin(), description.end());
        exif.push_back(0);
    }
    return exif;
}

// libwebp's reason for giving up, in words; empty for a shortage of memory
// and for work that was stopped.
std::string ReasonOf(WebPEncodingError error) {
    switch (error) {
        // A 16383 x 16383 picture has a million blocks of 16 x 16 pixels:
        // their modes alone pass the 512 KB the format has for them, even
        // coded as coarsely as libwebp can (partition_limit 100, one segment).
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "lossy WebP cannot code a picture this large: its blocks' modes pass the "
                   "512 KB the format has for them; write it as lossless WebP or another kind";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "WebP files hold at most 4 GB";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "WebP files hold at most 16383 x 16383 pixels";
        default:
            return {};
    }
}

bool WriteWebp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink,
               std::string* refusal) {
    if (rows.Width() > WEBP_MAX_DIMENSION || rows.Height() > WEBP_MAX_DIMENSION) return false;
    const unsigned threads = EncoderThreads(options.threads);
    WebPConfig config;
    if (!WebpConfigFor(options, threads, config)) return false;

    WebpPicture picture;
    if (!picture.Ready()) return false;
    picture->use_argb = options.lossless ? 1 : 0;
    // An alpha plane that turns out opaque is left out of the file by libwebp.
    picture->colorspace = rows.OpaqueRows() ? WEBP_YUV420 : WEBP_YUV420A;
    picture->width = rows.Width();
    picture->height = rows.Height();
    if (!WebPPictureAlloc(picture.Get())) return false;
    const bool filled = options.lossless ? FillWebpPicture(rows, threads, *picture.Get())
                                         : FillWebpPlanes(rows, threads, *picture.Get());
    if (!filled) return false;

    MemoryWriter writer;
    picture->writer = WebPMemoryWrite;
    picture->custom_ptr = writer.Get();
    HearStop(*picture.Get(), options);
    if (!WebPEncode(&config, picture.Get())) {
        if (refusal) *refusal = ReasonOf(picture->error_code);
        return false;
    }
    // The picture is no longer needed: give its memory back before the mux
    // copies the file.
    WebPPictureFree(picture.Get());

    if (options.iccProfile.empty() && options.description.empty()) {
        const WebPData data = writer.Data();
        return sink({data.bytes, data.size});
    }
    Mux mux;
    return mux.Image(writer.Data()) && WriteWithMetadata(mux, options, sink);
}

}  // namespace quellix
