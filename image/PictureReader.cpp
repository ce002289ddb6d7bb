// Tells the kind from the first bytes and hands the file to that kind's
// reader: BMP files to the BMP reader with its rules, the others to their
// decoders over a ByteSource. The file itself (opening it, its being a
// regular file, empty, unreadable) is judged the same way for every kind.
#include "image/PictureReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "image/Orientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureFile.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

// Checks the length first, so a head shorter than the prefix gives false and memcmp stays inside
// the bytes.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// The ISO media brands of still HEIF pictures: HEVC-coded ones and AV1-coded ones.

BmpReadLimits LimitsOf(const PictureReadOptions& options) {
    return {options.maxSide, options.tooLargeMessage};
}

// Turns the BMP reader's result into the one shared by every kind. The message moves across
// whatever the outcome, while a picture is built from the pixels only when they were loaded.
PictureRead FromBmp(BmpRead read) {
    PictureRead out;
    out.message = std::move(read.message);
    switch (read.outcome) {
        case BmpRead::Outcome::kLoaded:
            out.outcome = PictureRead::Outcome::kLoaded;
            out.picture = PictureOfBmpRows(read.width, read.height, std::move(read.pixels));
            break;
        case BmpRead::Outcome::kCancelled:
            out.outcome = PictureRead::Outcome::kCancelled;
            break;
        case BmpRead::Outcome::kRefused:
            out.outcome = PictureRead::Outcome::kRefused;
            break;
    }
    return out;
}

PictureRead DecodeKind(PictureKind kind, ByteSource& source, const PictureReadOptions& options) {
    switch (kind) {
        case PictureKind::Jpeg:
            return ReadJpeg(source, options);
        case PictureKind::Png:
            return ReadPng(source, options);
        case PictureKind::Webp:
            return ReadWebp(source, options);
        case PictureKind::Tiff:
            return ReadTiff(source, options);
        // Both callers of Decode send BMP files to their own reader first, so this case only
        // completes the switch and ends in the refusal below.
        case PictureKind::Bmp:
            break;
    }
    return RefusedRead(kPictureUnknownKindMessage);
}

PictureRead Decode(PictureKind kind, ByteSource& source, const PictureReadOptions& options) {
    PictureRead read = DecodeKind(kind, source, options);
    // A refused or cancelled read returns without Finish, which is kept for pictures that decoded
    // to the end.
    if (read.Loaded()) source.Finish();
    return read;
}

}  // namespace

std::optional<PictureKind> SniffPictureKind(std::span<const std::uint8_t> head) {
    if (StartsWith(head, "BM")) return PictureKind::Bmp;
    if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return PictureKind::Png;
    if (StartsWith(head, "\xff\xd8\xff")) return PictureKind::Jpeg;
    // Bytes 4 to 7 of a RIFF file hold its size, which varies, so the form type is compared at
    // offset 8 and a match needs at least 12 bytes.
    if (StartsWith(head, "RIFF") && StartsWith(head, "WEBP", 8)) return PictureKind::Webp;
    // Classic TIFF and BigTIFF, either byte order.
    for (const std::string_view tiff :
         {std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4),
          std::string_view("MM\0+", 4)}) {
        if (StartsWith(head, tiff)) return PictureKind::Tiff;
    }
    return std::nullopt;
}

PictureRead ReadPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadOptions& options) {
    const BmpReadObserver& observer = options.observer;
    // Asked before the file is opened, so a read cancelled early touches no file.
    if (observer.cancelled && observer.cancelled()) return CancelledRead();
    PictureFile file(path);
    if (!file.IsOpen()) return RefusedRead(file.Refusal());
    std::array<std::uint8_t, kBmpHeadBytes> head;
    const ssize_t got = file.ReadHead(reader, head);
    // errno must be read straight after the failed read, before another call can change it.
    if (got < 0) return RefusedRead(CannotReadMessage(errno));
    // Only the bytes really read are viewed; the rest of head is uninitialised when the file is
    // shorter than the array.
    const std::span<const std::uint8_t> first(head.data(), static_cast<std::size_t>(got));
    if (first.empty()) return RefusedRead(kBmpEmptyMessage);

    const std::optional<PictureKind> kind = SniffPictureKind(first);
    if (!kind) return RefusedRead(kPictureUnknownKindMessage);
    if (*kind == PictureKind::Bmp) {
        return FromBmp(ReadOpenedBmpFile(file, first, reader, observer, LimitsOf(options)));
    }
    ByteSource source(file, reader, observer);
    return Decode(*kind, source, options);
}

PictureRead DecodePictureBytes(std::span<const std::uint8_t> file,
                               const PictureReadOptions& options) {
    if (options.observer.cancelled && options.observer.cancelled()) return CancelledRead();
    if (file.empty()) return RefusedRead(kBmpEmptyMessage);
    const std::optional<PictureKind> kind =
        SniffPictureKind(file.first(std::min(file.size(), kBmpHeadBytes)));
    if (!kind) return RefusedRead(kPictureUnknownKindMessage);
    if (*kind == PictureKind::Bmp) return FromBmp(DecodeBmpFile(file, LimitsOf(options)));
    ByteSource source(file, options.observer);
    return Decode(*kind, source, options);
}

std::string ReadablePicturePatterns() {
    return "*.bmp *.png *.jpg *.jpeg *.jpe *.jfif *.webp *.tif *.tiff";
}

// ---------------------------------------------------------------------------
// What the decoders share.

PictureRead RefusedRead(std::string_view message) {
    PictureRead read;
    read.outcome = PictureRead::Outcome::kRefused;
    read.message = std::string(message);
    return read;
}

PictureRead CancelledRead() {
    PictureRead read;
    read.outcome = PictureRead::Outcome::kCancelled;
    return read;
}

// A failure of the source outranks the decoder's own complaint: a decoder starved by a read error
// or a cancel would otherwise report a damaged file. The caller's message is used only when the
// source has no failure.
PictureRead SourceOrDecoderRefusal(const ByteSource& source, std::string_view otherwise) {
    switch (source.GetFailure()) {
        case ByteSource::Failure::kCancelled:
            return CancelledRead();
        case ByteSource::Failure::kCannotRead:
            return RefusedRead(CannotReadMessage(source.Error()));
        case ByteSource::Failure::kOutOfMemory:
            return RefusedRead(kBmpOutOfMemoryMessage);
        case ByteSource::Failure::kNone:
            break;
    }
    return RefusedRead(otherwise);
}

// An empty result means the size is accepted. The view may point into options.tooLargeMessage, so
// options must outlive it.
std::string_view SizeRefusal(std::uint64_t width, std::uint64_t height,
                             const PictureReadOptions& options) {
    // Both below 2^32 from every header read here, so the product fits.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
    // The sides are tested first, so the product is formed only from values below 2^31 and cannot
    // overflow 64 bits. For example, 23170 x 23170 needs 2147395600 bytes and passes, while 23171
    // x 23171 needs 2147580964 and is refused.
    if (width > kLargest || height > kLargest || width * 4 * height > kLargest) {
        return kBmpTooLargeMessage;
    }
    const auto side = static_cast<std::uint64_t>(options.maxSide);
    if (options.maxSide > 0 && (width > side || height > side)) return options.tooLargeMessage;
    return {};
}

// The rows are null when memory is short, so callers test them before decoding. The opaque flag
// and the colour profile are left for the decoder to fill in.
Picture RgbaPicture(std::int32_t width, std::int32_t height, PictureKind kind) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = PixelLayout::Rgba32;
    picture.kind = kind;
    picture.rows = TryAllocateArray<std::uint8_t>(picture.Bytes());
    return picture;
}

// The last step of a decoder: takes over the finished picture, turns it and wraps it as loaded. An
// orientation of 1 means already upright, which is what ReadPng passes when the file names none.
PictureRead UprightRead(Picture picture, int orientation) {
    if (!ApplyOrientation(picture, orientation)) return RefusedRead(kBmpOutOfMemoryMessage);
    PictureRead read;
    read.outcome = PictureRead::Outcome::kLoaded;
    read.picture = std::move(picture);
    return read;
}

void UnpremultiplyRgba(Picture& picture) {
    std::uint8_t* p = picture.rows.get();
    const std::size_t pixels = picture.Bytes() / 4;
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        // Full alpha leaves colours unchanged, so the divisions are skipped.
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            p[c] =
                a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
}

}  // namespace quellix
