// PNG files through libpng: every colour type and bit depth expanded to
// 8-bit Rgba32 (palettes and tRNS to alpha, grey to RGB, 16-bit samples
// rounded to 8 bits by png_set_scale_16; png_set_strip_16 would drop the low
// byte instead), rows decoded straight into their bottom-up places, the
// passes of an interlaced file into the same rows. The iCCP profile comes
// decompressed, and gAMA, cHRM and sRGB as stored (neither is applied to
// the pixels); eXIf may stand before or after the pixel data.
//
// libpng reports a fatal error by calling our error function, which longjmps
// back to Guarded; what the jump skips is libpng's (freed by
// png_destroy_read_struct in the reader's destructor) or callbacks of ours
// that own nothing. Warnings are dropped.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/ExifOrientation.h"
#include "image/Orientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"
#include "seams/Allocation.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/PngLibrary.h"

namespace quellix {
namespace {

enum class Fault { kNone, kDamaged, kChecksum, kCut, kSource };

constexpr png_alloc_size_t kLargestChunkBytes = png_alloc_size_t{32} << 20;
constexpr png_uint_32 kMostChunks = 128;

// deflate's largest ratio: 258 bytes from one match coded in two bits.
constexpr std::uint64_t kLargestInflation = 1032;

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

// A palette as Rgba32 pixels, its tRNS entries' alpha in them.
class Palette {
public:
    // Turns `width` indices into Rgba32 pixels; false when one runs past
    // the palette, whose colour is then nowhere in the file.
    bool LookUp(const std::uint8_t* indices, std::uint32_t width, std::uint8_t* out) const {
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const std::uint8_t index = indices[x];
            if (index >= m_entries) return false;
            std::memcpy(out, m_pixels[index].data(), 4);
        }
        return true;
    }

    std::array<std::array<std::uint8_t, 4>, 256> m_pixels{};
    unsigned m_entries = 0;
};

// Called between png_read_info and the first row: libpng has the palette.
Palette PaletteOf(png_structp png, png_infop info) {
    Palette palette;
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == 0 || !colours) return palette;
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) == 0 || !alpha) alphas = 0;
    palette.m_entries = static_cast<unsigned>(std::clamp(count, 0, 256));
    for (unsigned i = 0; i < palette.m_entries; ++i) {
        palette.m_pixels[i] = {colours[i].red, colours[i].green, colours[i].blue,
                               static_cast<int>(i) < alphas ? alpha[i] : std::uint8_t{255}};
    }
    return palette;
}

// The gAMA, cHRM and sRGB chunks as libpng took them (it gives an sRGB
// chunk's gamma and primaries as those of gAMA and cHRM too, as the format
// asks writers to store them beside it).
ColourChunks ColourChunksOf(png_structp png, png_infop info) {
    ColourChunks chunks;
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) {
        chunks.gamma = static_cast<std::uint32_t>(gamma);
    }
    std::array<png_fixed_point, 8> points{};
    if (png_get_cHRM_fixed(png, info, &points[0], &points[1], &points[2], &points[3], &points[4],
                           &points[5], &points[6], &points[7]) != 0 &&
        std::all_of(points.begin(), points.end(), [](png_fixed_point v) { return v >= 0; })) {
        std::array<std::uint32_t, 8> values{};
        std::transform(points.begin(), points.end(), values.begin(),
                       [](png_fixed_point v) { return static_cast<std::uint32_t>(v); });
        chunks.chromaticities = values;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0 && intent >= 0 && intent <= 3) {
        chunks.srgbIntent = static_cast<std::uint8_t>(intent);
    }
    return chunks;
}

// 0 when the file holds no eXIf chunk (yet).
int ExifOrientationOf(const PngReader& reader) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(reader.png, reader.info, &length, &exif) == 0 || exif == nullptr) return 0;
    return ExifOrientation(std::span(exif, length));
}

// What the header says of the rows, once libpng's transforms into 8-bit RGBA
// (palette indices a byte each, looked up here) are set.
struct PngRows {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colour = 0;
    int passes = 1;
    bool indexed = false;
    bool opaque = true;
    Palette palette;
    std::vector<std::uint8_t> profile;
    ColourChunks colourChunks;
    // Where the pixel data starts: libpng has read as far as the first
    // IDAT chunk's length and type.
    std::uint64_t pixelsAt = 0;
};

// Makes libpng's reader over the source, reads the header and sets the
// transforms; the refusal when the file cannot be read.
std::optional<PictureRead> StartPng(PngReader& reader, ByteSource& source,
                                    const PictureReadOptions& options, PngRows& rows) {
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
    // Only the chunks read here are kept. libpng passes over the others a
    // little at a time, whatever length they claim; kept, a tEXt claiming
    // 2 GB got a buffer of that size before any of its bytes arrived.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static constexpr png_byte kUnused[] =
        "tEXt\0zTXt\0iTXt\0bKGD\0hIST\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0tIME\0oFFs";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, 12);
    // The largest colour profile any kind carries (a JPEG's 255 segments
    // hold 16.7 MB), with room; and few chunks kept in all.
    png_set_chunk_malloc_max(png, kLargestChunkBytes);
    png_set_chunk_cache_max(png, kMostChunks);

    int depth = 0;
    int interlace = 0;
    if (!Guarded(reader, [&] {
            png_read_info(png, info);
            png_get_IHDR(png, info, &rows.width, &rows.height, &depth, &rows.colour, &interlace,
                         nullptr, nullptr);
        })) {
        return Refusal(reader);
    }
    rows.pixelsAt = reader.offset - (reader.piece.size() - reader.used);
    if (const std::string_view tooLarge = SizeRefusal(rows.width, rows.height, options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    {
        // The pixels' bits, at the least, come out of deflate data that the
        // file must hold: a file too short for them ends inside its pixels,
        // whatever its header claims, and is refused before any buffer is
        // made for them. (SizeRefusal keeps width x height below 2^29.)
        const auto bits =
            std::uint64_t{png_get_channels(png, info)} * static_cast<std::uint64_t>(depth);
        const std::uint64_t pixelBytes = (std::uint64_t{rows.width} * rows.height * bits + 7) / 8;
        if (pixelBytes > kLargestInflation * source.Size()) return RefusedRead(kPngCutMessage);
    }

    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (rows.colour & PNG_COLOR_MASK_ALPHA) != 0;
    rows.indexed = rows.colour == PNG_COLOR_TYPE_PALETTE;
    rows.opaque = !alpha && !transparency;
    png_size_t rowBytes = 0;
    if (!Guarded(reader, [&] {
            if (rows.indexed) {
                // An index a byte, looked up here: libpng's own lookup shows
                // an index past the palette as black.
                rows.palette = PaletteOf(png, info);
                png_set_packing(png);
                rows.passes = png_set_interlace_handling(png);
                png_read_update_info(png, info);
                rowBytes = png_get_rowbytes(png, info);
                return;
            }
            png_set_expand(png);
            if (depth == 16) png_set_scale_16(png);
            if ((rows.colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
            if (!alpha && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            rows.passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            rowBytes = png_get_rowbytes(png, info);
        })) {
        return Refusal(reader);
    }
    if (rowBytes != std::size_t{rows.width} * (rows.indexed ? 1 : 4)) {
        return RefusedRead(kPngDamagedMessage);
    }
    rows.colourChunks = ColourChunksOf(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep bytes = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &bytes, &length) != 0 && bytes) {
        rows.profile.assign(bytes, bytes + length);
    }
    return std::nullopt;
}

DecodedColours ColoursOf(const PngRows& rows) {
    return (rows.colour & PNG_COLOR_MASK_COLOR) != 0 ? DecodedColours::kRgb : DecodedColours::kGrey;
}

PictureRead ReadPng(ByteSource& source, const PictureReadOptions& options) {
    PngReader reader;
    PngRows layout;
    if (auto refusal = StartPng(reader, source, options, layout)) return std::move(*refusal);
    png_structp png = reader.png;
    png_infop info = reader.info;
    const png_uint_32 width = layout.width;
    const png_uint_32 height = layout.height;
    const int passes = layout.passes;
    const bool indexed = layout.indexed;

    Picture picture = RgbaPicture(static_cast<std::int32_t>(width),
                                  static_cast<std::int32_t>(height), PictureKind::Png);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.opaque = layout.opaque;
    // The indices of a band of rows, or of every row when the passes of an
    // interlaced file each bring some of each row's pixels.
    const auto rows = static_cast<std::int32_t>(height);
    constexpr std::int32_t kBand = 32;
    const std::size_t indexRows = passes > 1 ? height : std::min<std::uint32_t>(height, kBand);
    PixelBuffer indices;
    if (indexed) {
        indices = TryAllocateArray<std::uint8_t>(std::size_t{width} * indexRows);
        if (!indices) return RefusedRead(kOutOfMemoryMessage);
    }
    auto indexRow = [&](std::int32_t y) {
        const auto slot = static_cast<std::size_t>(passes > 1 ? y : y % kBand);
        return indices.get() + std::size_t{width} * slot;
    };
    picture.colourChunks = layout.colourChunks;
    ColourSettling settling(std::move(layout.profile), ColoursOf(layout));

    // Rows counted from the top, `y` to `y + count`, looked up in the palette.
    auto lookUp = [&](std::int32_t y, std::int32_t count) {
        for (std::int32_t i = y; i < y + count; ++i) {
            if (!layout.palette.LookUp(indexRow(i), width, picture.Row(rows - 1 - i))) return false;
        }
        return true;
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t first = 0; first < rows; first += kBand) {
            if (source.CancelRequested()) return CancelledRead();
            const std::int32_t count = std::min(kBand, rows - first);
            png_bytep band[kBand];
            for (std::int32_t i = 0; i < count; ++i) {
                band[i] = indexed ? indexRow(first + i) : picture.Row(rows - 1 - (first + i));
            }
            if (!Guarded(reader, [&] {
                    png_read_rows(png, band, nullptr, static_cast<png_uint_32>(count));
                })) {
                return Refusal(reader);
            }
            if (indexed && passes == 1 && !lookUp(first, count)) {
                return RefusedRead(kPngDamagedMessage);
            }
        }
    }
    if (indexed && passes > 1 && !lookUp(0, rows)) return RefusedRead(kPngDamagedMessage);
    // The chunks after the pixels: their checksums, and an eXIf placed there.
    if (!Guarded(reader, [&] { png_read_end(png, info); })) return Refusal(reader);
    const int orientation = ExifOrientationOf(reader);
    return UprightRead(std::move(picture), orientation == 0 ? 1 : orientation, settling);
}

// The orientation of an eXIf chunk after the pixel data, found by passing
// over the chunks from `at` (the first IDAT's data) to IEND: 0 when there is
// none (or the chunks cannot be followed, which the decode will find).
int ExifOrientationAfterPixels(ByteSource& source, std::uint64_t at) {
    // An eXIf chunk larger than this holds no orientation worth a read.
    constexpr std::uint32_t kLargestExif = 1 << 16;
    std::array<std::uint8_t, 8> head{};
    // The first IDAT's length and type are behind `at`.
    at -= head.size();
    while (at + head.size() <= source.Size()) {
        if (source.ReadAt(at, head.data(), head.size()) != head.size()) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(head[0]) << 24 |
                                     static_cast<std::uint32_t>(head[1]) << 16 |
                                     static_cast<std::uint32_t>(head[2]) << 8 | head[3];
        if (std::memcmp(head.data() + 4, "IEND", 4) == 0) return 0;
        if (std::memcmp(head.data() + 4, "eXIf", 4) == 0) {
            if (length > kLargestExif) return 0;
            std::vector<std::uint8_t> exif(length);
            if (source.ReadAt(at + head.size(), exif.data(), length) != length) return 0;
            return ExifOrientation(exif);
        }
        at += std::uint64_t{12} + length;
    }
    return 0;
}

// The rows of a PNG file as libpng decodes them, top-down: a file that is not
// interlaced and whose orientation leaves it upright. Grey pixels go through
// their profile row by row, palette indices are looked up a band at a time.
class PngRowReader final : public RowReader {
public:
    // `png`: libpng's reader over `owned`'s source, its header read by StartPng.
    PngRowReader(std::unique_ptr<OwnedByteSource> owned, std::unique_ptr<PngReader> png,
                 PngRows rows)
        : m_owned(std::move(owned)),
          m_png(std::move(png)),
          m_rows(std::move(rows)),
          m_settling(std::move(m_rows.profile), ColoursOf(m_rows)) {
        m_header.width = static_cast<std::int32_t>(m_rows.width);
        m_header.height = static_cast<std::int32_t>(m_rows.height);
        m_header.layout = PixelLayout::Rgba32;
        m_header.opaque = m_rows.opaque;
        m_header.kind = PictureKind::Png;
        // What the profile and colour chunks are once the colours are settled.
        Picture settled;
        settled.colourChunks = m_rows.colourChunks;
        m_settling.Settle(settled);
        m_header.iccProfile = std::move(settled.iccProfile);
        m_header.colourChunks = settled.colourChunks;
    }

    std::vector<std::string> Notes() const {
        if (m_settling.Note().empty()) return {};
        return {m_settling.Note()};
    }

    RowOrder Order() const override { return RowOrder::TopDown; }

    bool ReadNext(RowRun run) override {
        if (m_failure.Failed() || run.count > m_rows.height - m_next) return false;
        const std::size_t width = m_rows.width;
        if (m_rows.indexed && m_indices.empty()) m_indices.resize(width * kBand);
        for (std::size_t done = 0; done < run.count;) {
            if (m_owned->Source().CancelRequested()) return m_failure.Fail(CancelledRead());
            const std::size_t count = std::min(kBand, run.count - done);
            std::array<png_bytep, kBand> band{};
            for (std::size_t i = 0; i < count; ++i) {
                band[i] = m_rows.indexed ? m_indices.data() + width * i : RowOf(run, done + i);
            }
            if (!Guarded(*m_png, [&] {
                    png_read_rows(m_png->png, band.data(), nullptr,
                                  static_cast<png_uint_32>(count));
                })) {
                return m_failure.Fail(Refusal(*m_png));
            }
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* row = RowOf(run, done + i);
                if (m_rows.indexed && !m_rows.palette.LookUp(band[i], m_rows.width, row)) {
                    return m_failure.Fail(RefusedRead(kPngDamagedMessage));
                }
                m_settling.SettleRow(row, width);
            }
            done += count;
        }
        m_next += static_cast<png_uint_32>(run.count);
        if (m_next < m_rows.height) return true;
        // The chunks after the pixels: their checksums.
        if (!Guarded(*m_png, [&] { png_read_end(m_png->png, m_png->info); })) {
            return m_failure.Fail(Refusal(*m_png));
        }
        m_owned->Source().Finish();
        return true;
    }

    PictureRead Failure() const override { return m_failure.Failure(); }

private:
    static constexpr std::size_t kBand = 32;

    std::uint8_t* RowOf(const RowRun& run, std::size_t i) const {
        const std::size_t offset = i * m_header.Stride();
        return run.backwards ? run.first - offset : run.first + offset;
    }

    std::unique_ptr<OwnedByteSource> m_owned;
    std::unique_ptr<PngReader> m_png;
    PngRows m_rows;
    ColourSettling m_settling;
    std::vector<std::uint8_t> m_indices;
    png_uint_32 m_next = 0;
    StickyFailure m_failure;
};

OpenedPicture OpenPng(std::unique_ptr<OwnedByteSource> owned, const PictureReadOptions& options) {
    ByteSource& source = owned->Source();
    // Its header first, with a reader of its own; the rows stream when they
    // come in their upright order.
    auto probe = std::make_unique<PngReader>();
    PngRows rows;
    if (auto refusal = StartPng(*probe, source, options, rows)) {
        OpenedPicture refused;
        refused.refusal = std::move(*refusal);
        return refused;
    }
    int orientation = ExifOrientationOf(*probe);
    if (orientation == 0) orientation = ExifOrientationAfterPixels(source, rows.pixelsAt);
    if (rows.passes == 1 && !TurnsThePicture(orientation)) {
        auto reader =
            std::make_unique<PngRowReader>(std::move(owned), std::move(probe), std::move(rows));
        OpenedPicture opened;
        opened.notes = reader->Notes();
        opened.reader = std::move(reader);
        return opened;
    }
    // Interlaced, or to be turned upright: read whole, from the start.
    probe.reset();
    PictureRead read = ReadPng(source, options);
    if (read.Loaded()) source.Finish();
    return OpenedWhole(std::move(read));
}

bool AnnouncesPng(std::span<const std::uint8_t> head) {
    return HeadHolds(head, "\x89PNG\r\n\x1a\n");
}

}  // namespace

const PictureDecoder& PngDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Png,   8,       AnnouncesPng, ReadPng,
                                             LargestCodedExtent, "*.png", OpenPng};
    return kDecoder;
}

}  // namespace quellix
