// JPEG files through libjpeg-turbo: baseline and progressive, grey, YCbCr and
// RGB decoded straight into Rgba32 rows at their bottom-up places; CMYK and
// YCCK (Adobe's inverted CMYK) decoded into the same rows as four inks and
// turned into RGB there. The bytes come from a source manager of ours over
// the ByteSource; a skip past the buffered bytes moves the read offset
// without reading what it skips.
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return: ours longjmps back to Guarded. Everything the jump skips belongs to
// libjpeg (its memory pools, freed by jpeg_destroy_decompress in the
// reader's destructor) or to callbacks of ours that own nothing; C++ work
// with destructors happens only between the guarded steps. Warnings never
// reach the terminal: those that mean pixels were lost (bad entropy data, a
// marker where data should be) refuse the file, the rest are ignored.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

// clang-format off
// jpeglib.h needs size_t and FILE declared before it, and jerror.h its
// configuration (which messages exist depends on it).
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "image/ByteSource.h"
#include "image/ExifOrientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

namespace quellix {
namespace {

enum class Fault { kNone, kDamaged, kCut, kSource, kOutOfMemory };

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    std::jmp_buf jump{};
    ByteSource* source = nullptr;
    std::uint64_t offset = 0;  // of the next piece to read
    Fault fault = Fault::kNone;

    JpegReader() = default;
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    // Safe on a struct that jpeg_create_decompress never finished: no pools, nothing freed.
    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

JpegReader& ReaderOf(j_common_ptr cinfo) { return *static_cast<JpegReader*>(cinfo->client_data); }
JpegReader& ReaderOf(j_decompress_ptr cinfo) {
    return *static_cast<JpegReader*>(cinfo->client_data);
}

[[noreturn]] void Fail(JpegReader& reader, Fault fault) {
    if (reader.fault == Fault::kNone) reader.fault = fault;
    std::longjmp(reader.jump, 1);
}

void ErrorExit(j_common_ptr cinfo) {
    Fail(ReaderOf(cinfo),
         cinfo->err->msg_code == JERR_OUT_OF_MEMORY ? Fault::kOutOfMemory : Fault::kDamaged);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    switch (cinfo->err->msg_code) {
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_JPEG_EOF:
            Fail(ReaderOf(cinfo), Fault::kDamaged);
        default:
            // Extraneous bytes before a marker, an unknown Adobe transform, a
            // bad ICC segment: the pixels are all there.
            return;
    }
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegReader& reader = ReaderOf(cinfo);
    const std::span<const std::uint8_t> piece = reader.source->PieceAt(reader.offset);
    if (piece.empty()) Fail(reader, reader.source->Failed() ? Fault::kSource : Fault::kCut);
    reader.offset += piece.size();
    reader.input.next_input_byte = piece.data();
    reader.input.bytes_in_buffer = piece.size();
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    JpegReader& reader = ReaderOf(cinfo);
    const auto n = static_cast<std::size_t>(count);
    if (n <= reader.input.bytes_in_buffer) {
        reader.input.next_input_byte += n;
        reader.input.bytes_in_buffer -= n;
        return;
    }
    // Past what is buffered: the next piece starts after the skipped bytes.
    const std::size_t unread = n - reader.input.bytes_in_buffer;
    reader.offset += unread;
    reader.source->Skip(unread);
    reader.input.bytes_in_buffer = 0;
}

// Runs `work` (libjpeg calls and callbacks that own nothing); false when
// libjpeg gave up, the reader's fault then saying why.
template <class Work>
bool Guarded(JpegReader& reader, Work work) {
    if (setjmp(reader.jump) != 0) return false;
    work();
    return true;
}

PictureRead Refusal(const JpegReader& reader) {
    switch (reader.fault) {
        case Fault::kCut:
            return RefusedRead(kJpegCutMessage);
        case Fault::kOutOfMemory:
            return RefusedRead(kOutOfMemoryMessage);
        case Fault::kSource:
        case Fault::kNone:
        case Fault::kDamaged:
            break;
    }
    return SourceRefusal(*reader.source, kJpegDamagedMessage);
}

// Four inks to red, green and blue, in place. Adobe's files store the inks
// inverted (255: no ink); nearly every CMYK JPEG is one of theirs, so the
// inverted reading is taken for all.
void InksToRgb(std::uint8_t* row, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3];
        for (int c = 0; c < 3; ++c) row[c] = static_cast<std::uint8_t>((row[c] * k + 127) / 255);
        row[3] = 255;
    }
}

int OrientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return ExifOrientation(std::span(marker->data, marker->data_length));
        }
    }
    return 1;
}

struct FreeJpegMemory {
    void operator()(JOCTET* p) const { std::free(p); }
};

PictureRead ReadJpeg(ByteSource& source, const PictureReadOptions& options) {
    JpegReader reader;
    reader.source = &source;
    reader.cinfo.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = ErrorExit;
    reader.errors.emit_message = EmitMessage;
    reader.errors.output_message = OutputMessage;
    reader.cinfo.client_data = &reader;
    reader.input.init_source = InitSource;
    reader.input.fill_input_buffer = FillInputBuffer;
    reader.input.skip_input_data = SkipInputData;
    reader.input.resync_to_restart = jpeg_resync_to_restart;
    reader.input.term_source = TermSource;
    jpeg_decompress_struct& cinfo = reader.cinfo;

    if (!Guarded(reader, [&] {
            jpeg_create_decompress(&cinfo);
            // jpeg_create_decompress clears the struct but keeps err and client_data.
            cinfo.src = &reader.input;
            jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(&cinfo, TRUE);
        })) {
        return Refusal(reader);
    }

    if (const std::string_view tooLarge =
            SizeRefusal(cinfo.image_width, cinfo.image_height, options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    bool inks = false;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo.out_color_space = JCS_EXT_RGBA;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            inks = true;
            break;
        default:
            return RefusedRead(kJpegUnknownColoursMessage);
    }

    JOCTET* iccBytes = nullptr;
    unsigned int iccLength = 0;
    if (!Guarded(reader, [&] { jpeg_read_icc_profile(&cinfo, &iccBytes, &iccLength); })) {
        return Refusal(reader);
    }
    const std::unique_ptr<JOCTET, FreeJpegMemory> icc(iccBytes);
    const int orientation = OrientationOf(cinfo);

    const auto width = static_cast<std::int32_t>(cinfo.image_width);
    const auto height = static_cast<std::int32_t>(cinfo.image_height);
    Picture picture = RgbaPicture(width, height, PictureKind::Jpeg);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.lossy = true;
    if (icc) picture.iccProfile.assign(icc.get(), icc.get() + iccLength);

    if (!Guarded(reader, [&] { jpeg_start_decompress(&cinfo); })) return Refusal(reader);
    // A band of rows between two looks at the cancel.
    constexpr JDIMENSION kBand = 16;
    while (cinfo.output_scanline < cinfo.output_height) {
        if (source.CancelRequested()) return CancelledRead();
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min(kBand, cinfo.output_height - first);
        JSAMPROW rows[kBand];
        // Row y from the top is picture row height - 1 - y from the bottom.
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = picture.Row(height - 1 - static_cast<std::int32_t>(first + i));
        }
        if (!Guarded(reader, [&] {
                while (cinfo.output_scanline < first + count) {
                    jpeg_read_scanlines(&cinfo, rows + (cinfo.output_scanline - first),
                                        first + count - cinfo.output_scanline);
                }
            })) {
            return Refusal(reader);
        }
        if (inks) {
            for (JDIMENSION i = 0; i < count; ++i) InksToRgb(rows[i], cinfo.output_width);
        }
    }
    return UprightRead(std::move(picture), orientation);
}

bool AnnouncesJpeg(std::span<const std::uint8_t> head) { return HeadHolds(head, "\xff\xd8\xff"); }

}  // namespace

const PictureDecoder& JpegDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Jpeg,  3,
                                             AnnouncesJpeg,      ReadJpeg,
                                             LargestCodedExtent, "*.jpg *.jpeg *.jpe *.jfif"};
    return kDecoder;
}

}  // namespace quellix
