// PNG files through libpng: every colour type and bit depth expanded to
// 8-bit Rgba32 (palettes and tRNS to alpha, grey to RGB, 16-bit samples
// rounded to 8 bits by png_set_scale_16; png_set_strip_16 would drop the low
// byte instead), rows decoded straight into their bottom-up places, the
// passes of an interlaced file into the same rows. The iCCP profile comes
// decompressed; eXIf may stand before or after the pixel data.
//
// libpng reports a fatal error by calling our error function, which longjmps
// back to Guarded; what the jump skips is libpng's (freed by
// png_destroy_read_struct in the reader's destructor) or callbacks of ours
// that own nothing. Warnings are dropped.
#include <png.h>

#include <cstring>

#include "image/ByteSource.h"
#include "image/ExifOrientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

namespace quellix {
namespace {

enum class Fault { kNone, kDamaged, kChecksum, kCut, kSource };

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteSource* source = nullptr;
    std::uint64_t offset = 0;  // of the next piece
    std::span<const std::uint8_t> piece;
    std::size_t used = 0;  // of the piece
    Fault fault = Fault::kNone;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void Error(png_structp png, png_const_charp message) {
    auto& reader = *static_cast<PngReader*>(png_get_error_ptr(png));
    if (reader.fault == Fault::kNone) {
        reader.fault = std::strstr(message, "CRC error") ? Fault::kChecksum : Fault::kDamaged;
    }
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

void Read(png_structp png, png_bytep to, png_size_t count) {
    auto& reader = *static_cast<PngReader*>(png_get_io_ptr(png));
    while (count > 0) {
        if (reader.used == reader.piece.size()) {
            reader.piece = reader.source->PieceAt(reader.offset);
            reader.used = 0;
            if (reader.piece.empty()) {
                reader.fault = reader.source->Failed() ? Fault::kSource : Fault::kCut;
                png_error(png, "no more bytes");
            }
            reader.offset += reader.piece.size();
        }
        const std::size_t n = std::min(count, reader.piece.size() - reader.used);
        std::memcpy(to, reader.piece.data() + reader.used, n);
        reader.used += n;
        to += n;
        count -= n;
    }
}

template <class Work>
bool Guarded(PngReader& reader, Work work) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) return false;
    work();
    return true;
}

PictureRead Refusal(const PngReader& reader) {
    switch (reader.fault) {
        case Fault::kChecksum:
            return RefusedRead(kPngChecksumMessage);
        case Fault::kCut:
            return RefusedRead(kPngCutMessage);
        case Fault::kSource:
        case Fault::kNone:
        case Fault::kDamaged:
            break;
    }
    return SourceRefusal(*reader.source, kPngDamagedMessage);
}

// 0 when the file holds no eXIf chunk (yet).
int ExifOrientationOf(const PngReader& reader) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(reader.png, reader.info, &length, &exif) == 0 || exif == nullptr) return 0;
    return ExifOrientation(std::span(exif, length));
}

PictureRead ReadPng(ByteSource& source, const PictureReadOptions& options) {
    PngReader reader;
    reader.source = &source;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, Error, Warning);
    if (!reader.png) return RefusedRead(kOutOfMemoryMessage);
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return RefusedRead(kOutOfMemoryMessage);
    png_structp png = reader.png;
    png_infop info = reader.info;
    png_set_read_fn(png, &reader, Read);
    // The size rule is ours, the same for every kind.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    if (!Guarded(reader, [&] {
            png_read_info(png, info);
            png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        })) {
        return Refusal(reader);
    }
    if (const std::string_view tooLarge = SizeRefusal(width, height, options); !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }

    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
    int passes = 1;
    png_size_t rowBytes = 0;
    if (!Guarded(reader, [&] {
            png_set_expand(png);
            if (depth == 16) png_set_scale_16(png);
            if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
            if (!alpha && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            rowBytes = png_get_rowbytes(png, info);
        })) {
        return Refusal(reader);
    }

    Picture picture = RgbaPicture(static_cast<std::int32_t>(width),
                                  static_cast<std::int32_t>(height), PictureKind::Png);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    if (rowBytes != picture.Stride()) return RefusedRead(kPngDamagedMessage);
    picture.opaque = !alpha && !transparency;
    {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile) {
            picture.iccProfile.assign(profile, profile + length);
        }
    }

    const auto rows = static_cast<std::int32_t>(height);
    constexpr std::int32_t kBand = 32;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t first = 0; first < rows; first += kBand) {
            if (source.CancelRequested()) return CancelledRead();
            const std::int32_t count = std::min(kBand, rows - first);
            png_bytep band[kBand];
            for (std::int32_t i = 0; i < count; ++i) band[i] = picture.Row(rows - 1 - (first + i));
            if (!Guarded(reader, [&] {
                    png_read_rows(png, band, nullptr, static_cast<png_uint_32>(count));
                })) {
                return Refusal(reader);
            }
        }
    }
    // The chunks after the pixels: their checksums, and an eXIf placed there.
    if (!Guarded(reader, [&] { png_read_end(png, info); })) return Refusal(reader);
    const int orientation = ExifOrientationOf(reader);
    return UprightRead(std::move(picture), orientation == 0 ? 1 : orientation);
}

bool AnnouncesPng(std::span<const std::uint8_t> head) {
    return HeadHolds(head, "\x89PNG\r\n\x1a\n");
}

}  // namespace

const PictureDecoder& PngDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Png,   8,      AnnouncesPng, ReadPng,
                                             LargestCodedExtent, "*.png"};
    return kDecoder;
}

}  // namespace quellix
