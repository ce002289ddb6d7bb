// JPEG files through libjpeg-turbo: baseline and progressive, grey, YCbCr and
// RGB decoded straight into Rgba32 rows at their bottom-up places; CMYK and
// YCCK (Adobe's inverted CMYK) decoded into the same rows as four inks and
// turned into RGB there, through the file's profile where it has one for
// them (image/ColourProfile.h). The bytes come from a source manager of ours over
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
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "image/Orientation.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/JpegLibrary.h"

namespace quellix {
namespace {

enum class Fault { kNone, kDamaged, kCut, kSource, kOutOfMemory, kUnsupported };

// What the APP1 and APP2 segments give: the first Exif segment, and the ICC
// profile's segments by their sequence number (1 to 255), the first of each.
struct Segments {
    std::vector<std::uint8_t> exif;
    std::array<std::vector<std::uint8_t>, 256> icc;
    int iccCount = 0;                   // the count the first ICC segment gave
    std::vector<std::uint8_t> scratch;  // an APP1 segment being looked at
};

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    std::jmp_buf jump{};
    ByteSource* source = nullptr;
    std::uint64_t offset = 0;  // of the next piece to read
    Fault fault = Fault::kNone;
    Segments segments;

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
    switch (cinfo->err->msg_code) {
        case JERR_OUT_OF_MEMORY:
            Fail(ReaderOf(cinfo), Fault::kOutOfMemory);
        // 12- and 16-bit samples, lossless and hierarchical coding: sound
        // files of kinds this library (built for 8-bit samples) leaves out.
        case JERR_BAD_PRECISION:
        case JERR_SOF_UNSUPPORTED:
        case JERR_NOT_COMPILED:
            Fail(ReaderOf(cinfo), Fault::kUnsupported);
        default:
            Fail(ReaderOf(cinfo), Fault::kDamaged);
    }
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

// Copies `count` bytes of the current segment into `to` (null: passes over
// them). Our source never suspends: it has the bytes or gives up for good.
void TakeBytes(j_decompress_ptr cinfo, std::uint8_t* to, std::size_t count) {
    jpeg_source_mgr& input = *cinfo->src;
    if (!to) {
        if (count > 0) input.skip_input_data(cinfo, static_cast<long>(count));
        return;
    }
    while (count > 0) {
        if (input.bytes_in_buffer == 0) input.fill_input_buffer(cinfo);
        const std::size_t n = std::min(count, input.bytes_in_buffer);
        std::memcpy(to, input.next_input_byte, n);
        input.next_input_byte += n;
        input.bytes_in_buffer -= n;
        to += n;
        count -= n;
    }
}

constexpr std::array<std::uint8_t, 6> kExifName = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::array<std::uint8_t, 12> kIccName = {'I', 'C', 'C', '_', 'P', 'R',
                                                   'O', 'F', 'I', 'L', 'E', 0};

// Room for `count` bytes of a segment in `bytes`, which the reader owns (a
// longjmp out of the segment's read skips no destructor); no exception may
// cross libjpeg.
void MakeRoom(JpegReader& reader, std::vector<std::uint8_t>& bytes, std::size_t count) {
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        Fail(reader, Fault::kOutOfMemory);
    }
}

// An APP1 or APP2 segment: the first Exif segment and the ICC profile's
// segments are kept, every other one passed over unread. libjpeg's own
// saving (jpeg_save_markers) would keep all of them: 300 MB of APP1
// segments in a picture of 150 x 103 pixels.
boolean ReadSegment(j_decompress_ptr cinfo) {
    JpegReader& reader = ReaderOf(cinfo);
    std::array<std::uint8_t, 2> length{};
    TakeBytes(cinfo, length.data(), length.size());
    const std::size_t bytes = (std::size_t{length[0]} << 8) | length[1];
    if (bytes < 2) Fail(reader, Fault::kDamaged);
    std::size_t left = bytes - 2;
    Segments& segments = reader.segments;
    if (cinfo->unread_marker == JPEG_APP0 + 1) {
        if (segments.exif.empty() && left >= kExifName.size()) {
            MakeRoom(reader, segments.scratch, left);
            TakeBytes(cinfo, segments.scratch.data(), left);
            if (std::equal(kExifName.begin(), kExifName.end(), segments.scratch.begin())) {
                segments.exif.swap(segments.scratch);
            }
            return TRUE;
        }
    } else if (left > kIccName.size() + 2) {
        std::array<std::uint8_t, kIccName.size() + 2> head{};
        TakeBytes(cinfo, head.data(), head.size());
        left -= head.size();
        const int sequence = head[kIccName.size()];
        const int count = head[kIccName.size() + 1];
        if (std::equal(kIccName.begin(), kIccName.end(), head.begin()) && sequence >= 1 &&
            sequence <= count && (segments.iccCount == 0 || segments.iccCount == count) &&
            segments.icc[static_cast<std::size_t>(sequence)].empty()) {
            segments.iccCount = count;
            std::vector<std::uint8_t>& part = segments.icc[static_cast<std::size_t>(sequence)];
            MakeRoom(reader, part, left);
            TakeBytes(cinfo, part.data(), left);
            return TRUE;
        }
    }
    TakeBytes(cinfo, nullptr, left);
    return TRUE;
}

// The profile the ICC segments make, every one of them there; empty otherwise.
std::vector<std::uint8_t> IccProfileOf(const Segments& segments) {
    std::vector<std::uint8_t> profile;
    if (segments.iccCount == 0) return profile;
    std::size_t bytes = 0;
    for (int i = 1; i <= segments.iccCount; ++i) {
        const std::vector<std::uint8_t>& part = segments.icc[static_cast<std::size_t>(i)];
        if (part.empty()) return profile;
        bytes += part.size();
    }
    profile.reserve(bytes);
    for (int i = 1; i <= segments.iccCount; ++i) {
        const std::vector<std::uint8_t>& part = segments.icc[static_cast<std::size_t>(i)];
        profile.insert(profile.end(), part.begin(), part.end());
    }
    return profile;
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
        case Fault::kUnsupported:
            return RefusedRead(kJpegUnsupportedMessage);
        case Fault::kSource:
        case Fault::kNone:
        case Fault::kDamaged:
            break;
    }
    return SourceRefusal(*reader.source, kJpegDamagedMessage);
}

// What the header says of the pixels, once libjpeg's output is set.
struct JpegStart {
    bool inks = false;
    DecodedColours colours = DecodedColours::kRgb;
    int orientation = 1;
    std::vector<std::uint8_t> profile;
};

// Sets libjpeg's reader up over the source and reads the header; the
// refusal when the file cannot be read.
std::optional<PictureRead> StartJpeg(JpegReader& reader, ByteSource& source,
                                     const PictureReadOptions& options, JpegStart& start) {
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
            jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, ReadSegment);
            jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, ReadSegment);
            jpeg_read_header(&cinfo, TRUE);
        })) {
        return Refusal(reader);
    }

    if (const std::string_view tooLarge =
            SizeRefusal(cinfo.image_width, cinfo.image_height, options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_EXT_RGBA;
            start.colours = DecodedColours::kGrey;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo.out_color_space = JCS_EXT_RGBA;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            start.inks = true;
            // Adobe's files store the inks inverted (255: no ink); nearly
            // every CMYK JPEG is one of theirs, so the inverted reading is
            // taken for all.
            start.colours = DecodedColours::kInvertedInks;
            break;
        default:
            return RefusedRead(kJpegUnknownColoursMessage);
    }
    start.orientation = reader.segments.exif.empty() ? 1 : ExifOrientation(reader.segments.exif);
    start.profile = IccProfileOf(reader.segments);
    reader.segments = {};
    return std::nullopt;
}

// Decodes the rows from the top, `rows[i]` for output row first + i; inks
// turned into RGB. False when libjpeg gave up (the reader's fault says why)
// or memory for the inks was short (`outOfMemory`).
bool DecodeRows(JpegReader& reader, ColourSettling& settling, bool inks, JSAMPROW* rows,
                JDIMENSION count, bool& outOfMemory) {
    jpeg_decompress_struct& cinfo = reader.cinfo;
    const JDIMENSION first = cinfo.output_scanline;
    if (!Guarded(reader, [&] {
            while (cinfo.output_scanline < first + count) {
                jpeg_read_scanlines(&cinfo, rows + (cinfo.output_scanline - first),
                                    first + count - cinfo.output_scanline);
            }
        })) {
        return false;
    }
    if (!inks) return true;
    for (JDIMENSION i = 0; i < count; ++i) {
        if (!settling.InksToRgb(rows[i], cinfo.output_width)) {
            outOfMemory = true;
            return false;
        }
    }
    return true;
}

// A band of rows between two looks at the cancel.
constexpr JDIMENSION kBand = 16;

PictureRead ReadJpeg(ByteSource& source, const PictureReadOptions& options) {
    JpegReader reader;
    JpegStart start;
    if (auto refusal = StartJpeg(reader, source, options, start)) return std::move(*refusal);
    jpeg_decompress_struct& cinfo = reader.cinfo;
    const auto width = static_cast<std::int32_t>(cinfo.image_width);
    const auto height = static_cast<std::int32_t>(cinfo.image_height);
    Picture picture = RgbaPicture(width, height, PictureKind::Jpeg);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.lossy = true;
    ColourSettling settling(std::move(start.profile), start.colours);

    if (!Guarded(reader, [&] { jpeg_start_decompress(&cinfo); })) return Refusal(reader);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (source.CancelRequested()) return CancelledRead();
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min(kBand, cinfo.output_height - first);
        JSAMPROW rows[kBand];
        // Row y from the top is picture row height - 1 - y from the bottom.
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = picture.Row(height - 1 - static_cast<std::int32_t>(first + i));
        }
        bool outOfMemory = false;
        if (!DecodeRows(reader, settling, start.inks, rows, count, outOfMemory)) {
            return outOfMemory ? RefusedRead(kOutOfMemoryMessage) : Refusal(reader);
        }
    }
    return UprightRead(std::move(picture), start.orientation, settling);
}

// The rows of a JPEG file as libjpeg decodes them, top-down: a file coded in
// one scan (baseline), whose orientation leaves it upright.
class JpegRowReader final : public RowReader {
public:
    // `jpeg`: libjpeg's reader over `owned`'s source, its header read by StartJpeg.
    JpegRowReader(std::unique_ptr<OwnedByteSource> owned, std::unique_ptr<JpegReader> jpeg,
                  JpegStart start)
        : m_owned(std::move(owned)),
          m_jpeg(std::move(jpeg)),
          m_inks(start.inks),
          m_settling(std::move(start.profile), start.colours) {
        const jpeg_decompress_struct& cinfo = m_jpeg->cinfo;
        m_header.width = static_cast<std::int32_t>(cinfo.image_width);
        m_header.height = static_cast<std::int32_t>(cinfo.image_height);
        m_header.layout = PixelLayout::Rgba32;
        m_header.kind = PictureKind::Jpeg;
        m_header.lossy = true;
        Picture settled;
        m_settling.Settle(settled);
        m_header.iccProfile = std::move(settled.iccProfile);
    }

    // Starts the decompression; the refusal when libjpeg gives up.
    std::optional<PictureRead> Start() {
        if (!Guarded(*m_jpeg, [&] { jpeg_start_decompress(&m_jpeg->cinfo); })) {
            return Refusal(*m_jpeg);
        }
        return std::nullopt;
    }
    std::vector<std::string> Notes() const {
        if (m_settling.Note().empty()) return {};
        return {m_settling.Note()};
    }

    RowOrder Order() const override { return RowOrder::TopDown; }

    bool ReadNext(RowRun run) override {
        jpeg_decompress_struct& cinfo = m_jpeg->cinfo;
        if (m_failure.Failed() || run.count > cinfo.output_height - cinfo.output_scanline)
            return false;
        const std::size_t stride = m_header.Stride();
        for (std::size_t done = 0; done < run.count;) {
            if (m_owned->Source().CancelRequested()) return m_failure.Fail(CancelledRead());
            const auto count =
                static_cast<JDIMENSION>(std::min<std::size_t>(kBand, run.count - done));
            JSAMPROW rows[kBand];
            for (JDIMENSION i = 0; i < count; ++i) {
                const std::size_t offset = (done + i) * stride;
                rows[i] = run.backwards ? run.first - offset : run.first + offset;
            }
            bool outOfMemory = false;
            if (!DecodeRows(*m_jpeg, m_settling, m_inks, rows, count, outOfMemory)) {
                return m_failure.Fail(outOfMemory ? RefusedRead(kOutOfMemoryMessage)
                                                  : Refusal(*m_jpeg));
            }
            for (JDIMENSION i = 0; i < count; ++i)
                m_settling.SettleRow(rows[i], cinfo.output_width);
            done += count;
        }
        return true;
    }

    PictureRead Failure() const override { return m_failure.Failure(); }

private:
    std::unique_ptr<OwnedByteSource> m_owned;
    std::unique_ptr<JpegReader> m_jpeg;
    bool m_inks;
    ColourSettling m_settling;
    StickyFailure m_failure;
};

OpenedPicture OpenJpeg(std::unique_ptr<OwnedByteSource> owned, const PictureReadOptions& options) {
    ByteSource& source = owned->Source();
    OpenedPicture opened;
    auto probe = std::make_unique<JpegReader>();
    JpegStart start;
    if (auto refusal = StartJpeg(*probe, source, options, start)) {
        opened.refusal = std::move(*refusal);
        return opened;
    }
    // Several scans (a progressive file) are decoded whole by libjpeg itself
    // before the first row: the file is read whole then, as one to be turned.
    if (!jpeg_has_multiple_scans(&probe->cinfo) && !TurnsThePicture(start.orientation)) {
        auto reader =
            std::make_unique<JpegRowReader>(std::move(owned), std::move(probe), std::move(start));
        if (auto refusal = reader->Start()) {
            opened.refusal = std::move(*refusal);
            return opened;
        }
        opened.notes = reader->Notes();
        opened.reader = std::move(reader);
        return opened;
    }
    probe.reset();
    PictureRead read = ReadJpeg(source, options);
    if (read.Loaded()) source.Finish();
    return OpenedWhole(std::move(read));
}

bool AnnouncesJpeg(std::span<const std::uint8_t> head) { return HeadHolds(head, "\xff\xd8\xff"); }

}  // namespace

const PictureDecoder& JpegDecoder() {
    static constexpr PictureDecoder kDecoder{
        PictureKind::Jpeg,           3,       AnnouncesJpeg, ReadJpeg, LargestCodedExtent,
        "*.jpg *.jpeg *.jpe *.jfif", OpenJpeg};
    return kDecoder;
}

}  // namespace quellix
