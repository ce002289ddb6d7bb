// TIFF files through libtiff, the first picture of the file. Strips of 8- or
// 16-bit grey or RGB samples, with or without alpha, interleaved or in
// planes, and of four CMYK inks, are decoded by libtiff (any compression it has: none, LZW,
// Deflate, PackBits, ...) and converted here into Rgba32 rows at their
// bottom-up places: 16-bit samples rounded to 8 bits, premultiplied
// (associated) alpha turned straight at full precision, inks turned into
// colours by ColourSettling. Everything else (palettes, bilevel, other CMYK,
// YCbCr, tiles, 2- and 4-bit samples) goes through
// libtiff's TIFFRGBAImage, whose rows come premultiplied and are turned
// straight afterwards; it is lossy at low alpha, and these kinds are rare
// with alpha. The Orientation tag turns the picture upright in both cases.
//
// The whole file is read first and handed to libtiff as a mapped file;
// errors and warnings go to handlers of the open file, never to the terminal.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"
#include "seams/Allocation.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/TiffLibrary.h"

namespace quellix {
namespace {

static_assert(std::endian::native == std::endian::little,
              "TIFFRGBAImage packs R, G, B, A into one 32-bit word from its low byte up");

// The whole file, in memory: libtiff reads it as a mapped file.
struct Stream {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    bool reachedEnd = false;  // asked for bytes past the end
};

tmsize_t ReadProc(thandle_t handle, void* to, tmsize_t count) {
    auto& stream = *static_cast<Stream*>(handle);
    if (count <= 0) return 0;
    if (stream.position + static_cast<std::uint64_t>(count) > stream.bytes.size()) {
        stream.reachedEnd = true;
    }
    if (stream.position >= stream.bytes.size()) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(count), stream.bytes.size() - stream.position));
    std::memcpy(to, stream.bytes.data() + stream.position, n);
    stream.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto& stream = *static_cast<Stream*>(handle);
    switch (whence) {
        case SEEK_SET:
            stream.position = offset;
            break;
        case SEEK_CUR:
            stream.position += offset;
            break;
        case SEEK_END:
            stream.position = stream.bytes.size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return stream.position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Stream*>(handle)->bytes.size(); }
// libtiff 4.5 reads tiles through TIFFRGBAImage only from a mapped file
// ("Invalid tile byte count" otherwise); mapped, it also reads strips in place.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto& stream = *static_cast<Stream*>(handle);
    *base = const_cast<std::uint8_t*>(stream.bytes.data());
    *size = stream.bytes.size();
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's own few messages that name no open file would go to the
// process's handlers, which print; those are silenced once.
void SilenceProcessHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffClose> Open(Stream& stream) {
    SilenceProcessHandlers();
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silent, nullptr);
    return std::unique_ptr<TIFF, TiffClose>(
        TIFFClientOpenExt("picture", "r", &stream, ReadProc, WriteProc, SeekProc, CloseProc,
                          SizeProc, MapProc, UnmapProc, options.get()));
}

// Whether the header's first directory, or a strip or tile the directory
// lists, lies past the end of the file: a file cut short.
bool PointsPastEnd(const Stream& stream, TIFF* tif) {
    const std::span<const std::uint8_t> bytes = stream.bytes;
    if (!tif) {
        if (bytes.size() < 8) return true;
        const bool little = bytes[0] == 'I';
        auto field = [&](std::size_t at, std::size_t width) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < width; ++i) {
                v |= std::uint64_t{bytes[at + (little ? i : width - 1 - i)]} << (8 * i);
            }
            return v;
        };
        const bool big = field(2, 2) == 43;
        if (big && bytes.size() < 16) return true;
        return (big ? field(8, 8) : field(4, 4)) + 2 > bytes.size();
    }
    const std::uint32_t striles =
        TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < striles; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
        if (offset > bytes.size() || count > bytes.size() - offset) return true;
    }
    return false;
}

// Why libtiff gave up: the file ends before what its directory points to, or it is damaged.
PictureRead Failure(const Stream& stream, TIFF* tif) {
    if (stream.reachedEnd || PointsPastEnd(stream, tif)) return RefusedRead(kTiffCutMessage);
    return RefusedRead(kTiffDamagedMessage);
}

// What the strips hold, for the samples converted here.
struct Samples {
    std::uint16_t perPixel = 0;
    std::uint16_t colours = 0;  // 1: grey, 3: RGB, 4: inks
    bool wide = false;          // 16 bits a sample, else 8
    bool alpha = false;         // the first extra sample is alpha...
    bool associated = false;    // ... premultiplied
    bool planes = false;        // one plane per sample, else interleaved
};

unsigned To8(unsigned v16) { return (v16 * 255 + 32767) / 65535; }

// A premultiplied colour sample made straight, as 8 bits: both samples of
// the same width, 8 or 16 bits.
unsigned Straight(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    return std::min(255u, (colour * 255 + alpha / 2) / alpha);
}

// One row of samples into Rgba32 (four inks: into their four bytes, for
// ColourSettling to turn into colours); `at(x, s)` gives sample s of pixel x.
template <class At>
void ConvertRow(const Samples& samples, std::uint8_t* out, std::uint32_t width, At at) {
    if (samples.colours == 4) {
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            for (unsigned s = 0; s < 4; ++s) {
                const unsigned v = at(x, s);
                out[s] = static_cast<std::uint8_t>(samples.wide ? To8(v) : v);
            }
        }
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        unsigned c[3];
        for (unsigned s = 0; s < 3; ++s) c[s] = at(x, samples.colours == 3 ? s : 0);
        const unsigned a = samples.alpha ? at(x, samples.colours) : (samples.wide ? 65535u : 255u);
        for (unsigned s = 0; s < 3; ++s) {
            if (samples.associated) {
                // At full precision: 16-bit colour over 16-bit alpha.
                out[s] = static_cast<std::uint8_t>(Straight(c[s], a));
            } else {
                out[s] = static_cast<std::uint8_t>(samples.wide ? To8(c[s]) : c[s]);
            }
        }
        out[3] = static_cast<std::uint8_t>(samples.wide ? To8(a) : a);
    }
}

// The strips of a picture whose samples are converted here, decoded one
// after the other: each plane's part of a strip, then its rows one by one.
class StripRows {
public:
    StripRows(TIFF* tif, const Stream& stream, const Samples& samples, std::uint32_t width,
              std::uint32_t height)
        : m_tif(tif), m_stream(stream), m_samples(samples), m_width(width), m_height(height) {}

    // Checks the strips' layout and takes their buffers; the refusal otherwise.
    std::optional<PictureRead> Start() {
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &m_rowsPerStrip);
        m_rowsPerStrip = std::clamp<std::uint32_t>(m_rowsPerStrip, 1, m_height);
        const tmsize_t stripBytes = TIFFStripSize(m_tif);
        m_bytesPerSample = m_samples.wide ? 2 : 1;
        const std::size_t planeCount = m_samples.planes ? m_samples.perPixel : 1;
        m_sampleStride = m_samples.planes ? 1 : m_samples.perPixel;
        m_rowBytes = m_width * m_sampleStride * m_bytesPerSample;
        if (stripBytes <= 0 || static_cast<std::size_t>(stripBytes) <
                                   m_rowBytes * std::min(m_rowsPerStrip, m_height)) {
            return RefusedRead(kTiffDamagedMessage);
        }
        m_stripsPerPlane = (m_height + m_rowsPerStrip - 1) / m_rowsPerStrip;
        if (TIFFNumberOfStrips(m_tif) < m_stripsPerPlane * planeCount) {
            return RefusedRead(kTiffDamagedMessage);
        }
        for (std::size_t p = 0; p < planeCount; ++p) {
            m_strips.push_back(
                TryAllocateArray<std::uint8_t>(static_cast<std::size_t>(stripBytes)));
            if (!m_strips.back()) return RefusedRead(kOutOfMemoryMessage);
        }
        return std::nullopt;
    }

    // Row `y` from the top, the next one, converted into `out` (inks into
    // colours through `settling`); the refusal when it cannot be had.
    std::optional<PictureRead> Row(std::uint32_t y, std::uint8_t* out, ColourSettling& settling) {
        const std::uint32_t strip = y / m_rowsPerStrip;
        if (strip != m_strip) {
            const std::uint32_t first = strip * m_rowsPerStrip;
            const std::uint32_t rows = std::min(m_rowsPerStrip, m_height - first);
            for (std::size_t p = 0; p < m_strips.size(); ++p) {
                const tmsize_t got = TIFFReadEncodedStrip(
                    m_tif, static_cast<std::uint32_t>(p * m_stripsPerPlane + strip),
                    m_strips[p].get(), static_cast<tmsize_t>(m_rowBytes * rows));
                if (got < static_cast<tmsize_t>(m_rowBytes * rows)) return Failure(m_stream, m_tif);
            }
            m_strip = strip;
        }
        const std::size_t rowAt = (y - strip * m_rowsPerStrip) * m_rowBytes;
        auto sample = [&](std::uint32_t x, unsigned s) -> unsigned {
            const std::uint8_t* base =
                m_samples.planes
                    ? m_strips[s].get() + rowAt + x * m_bytesPerSample
                    : m_strips[0].get() + rowAt + (x * m_sampleStride + s) * m_bytesPerSample;
            if (!m_samples.wide) return *base;
            std::uint16_t v;
            std::memcpy(&v, base, 2);  // libtiff gives 16-bit samples in host order
            return v;
        };
        ConvertRow(m_samples, out, m_width, sample);
        if (m_samples.colours == 4 && !settling.InksToRgb(out, m_width)) {
            return RefusedRead(kOutOfMemoryMessage);
        }
        return std::nullopt;
    }

private:
    TIFF* m_tif;
    const Stream& m_stream;
    const Samples m_samples;
    const std::uint32_t m_width;
    const std::uint32_t m_height;
    std::uint32_t m_rowsPerStrip = 0;
    std::size_t m_bytesPerSample = 1;
    std::size_t m_sampleStride = 1;
    std::size_t m_rowBytes = 0;
    std::uint32_t m_stripsPerPlane = 0;
    std::vector<PixelBuffer> m_strips;
    std::uint32_t m_strip = std::numeric_limits<std::uint32_t>::max();  // the one decoded
};

// The strips of a picture whose samples are converted here, whole.
PictureRead ReadStrips(TIFF* tif, const Stream& stream, ByteSource& source, const Samples& samples,
                       Picture picture, int orientation, ColourSettling& settling) {
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    StripRows strips(tif, stream, samples, width, height);
    if (auto refusal = strips.Start()) return std::move(*refusal);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y % 64 == 0 && source.CancelRequested()) return CancelledRead();
        std::uint8_t* out = picture.Row(static_cast<std::int32_t>(height - 1 - y));
        if (auto refusal = strips.Row(y, out, settling)) return std::move(*refusal);
    }
    return UprightRead(std::move(picture), orientation, settling);
}

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

// TIFFRGBAImage turns a palette of 16-bit entries into 8 bits by dropping
// the low byte. Each entry is rounded here instead, as 16-bit samples are
// everywhere else, and left in its high byte, which is what it keeps. (A
// palette whose entries all stay below 256 is taken by it as one of 8-bit
// entries, and left alone here too.)
void RoundPalette(TIFF* tif) {
    std::uint16_t photometric = 0;
    std::uint16_t bits = 0;
    std::uint16_t* colours[3] = {};
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        photometric != PHOTOMETRIC_PALETTE || !TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
        bits > 16 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &colours[0], &colours[1], &colours[2])) {
        return;
    }
    const std::size_t entries = std::size_t{1} << bits;
    bool wide = false;
    for (const std::uint16_t* channel : colours) {
        wide = wide ||
               std::any_of(channel, channel + entries, [](std::uint16_t v) { return v >= 256; });
    }
    if (!wide) return;
    // The directory's own copy of the map: the file is only read.
    for (std::uint16_t* channel : colours) {
        for (std::size_t i = 0; i < entries; ++i) {
            channel[i] = static_cast<std::uint16_t>(To8(channel[i]) << 8);
        }
    }
}

// Any other picture, through TIFFRGBAImage.
PictureRead ReadRgba(TIFF* tif, const Stream& stream, ByteSource& source, Picture picture,
                     int orientation, ColourSettling& settling) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return RefusedRead(kTiffUnsupportedMessage);
    RoundPalette(tif);
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.image, tif, 1, message)) return Failure(stream, tif);
    rgba.begun = true;
    // Rows bottom-up, as the picture stores them; the file's orientation is
    // applied afterwards, the same way for every TIFF.
    rgba.image.req_orientation = ORIENTATION_BOTLEFT;
    rgba.image.orientation = ORIENTATION_TOPLEFT;
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    constexpr std::uint32_t kBand = 64;
    for (std::uint32_t first = 0; first < height; first += kBand) {
        if (source.CancelRequested()) return CancelledRead();
        const std::uint32_t rows = std::min(kBand, height - first);
        rgba.image.row_offset = static_cast<int>(first);
        rgba.image.col_offset = 0;
        // With the origin at the bottom, the band's last row comes first.
        auto* band = reinterpret_cast<std::uint32_t*>(
            picture.Row(static_cast<std::int32_t>(height - first - rows)));
        if (!TIFFRGBAImageGet(&rgba.image, band, width, rows)) return Failure(stream, tif);
    }
    if (rgba.image.alpha != 0) {
        picture.opaque = false;
        UnpremultiplyRgba(picture);
    }
    return UprightRead(std::move(picture), orientation, settling);
}

// What the first directory says, once libtiff has opened the file.
struct TiffStart {
    std::unique_ptr<TIFF, TiffClose> tif;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool lossy = false;
    int orientation = ORIENTATION_TOPLEFT;
    // Strips whose samples are converted here, else TIFFRGBAImage's reading.
    bool ours = false;
    Samples samples;
    DecodedColours colours = DecodedColours::kRgb;
    std::vector<std::uint8_t> profile;
};

// Reads the whole file (in pieces, with progress and cancel) into `stream`,
// opens it with libtiff and reads its first directory; the refusal when the
// file cannot be read.
std::optional<PictureRead> StartTiff(Stream& stream, ByteSource& source,
                                     const PictureReadOptions& options, TiffStart& start) {
    stream.bytes = source.Whole();
    if (stream.bytes.empty()) return SourceRefusal(source, kTiffCutMessage);
    start.tif = Open(stream);
    TIFF* tif = start.tif.get();
    if (!tif) return Failure(stream, nullptr);

    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &start.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &start.height) || start.width == 0 ||
        start.height == 0) {
        return RefusedRead(kTiffDamagedMessage);
    }
    if (const std::string_view tooLarge = SizeRefusal(start.width, start.height, options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) return RefusedRead(kTiffUnsupportedMessage);

    std::uint16_t bits = 0;
    std::uint16_t perPixel = 0;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    start.orientation = orientation;
    start.lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    {
        std::uint32_t length = 0;
        void* bytes = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes) && bytes) {
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            start.profile.assign(first, first + length);
        }
    }
    std::uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    // Four inks, without alpha, are read here, so that a CMYK profile can
    // turn them into colours; the rest of CMYK goes through TIFFRGBAImage's
    // plain reading.
    const bool inks =
        photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && perPixel == 4;

    Samples& samples = start.samples;
    samples.perPixel = perPixel;
    samples.colours = photometric == PHOTOMETRIC_RGB ? 3 : inks ? 4 : 1;
    samples.wide = bits == 16;
    samples.planes = planar == PLANARCONFIG_SEPARATE;
    start.ours =
        hasPhotometric &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB || inks) &&
        (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT && perPixel >= samples.colours &&
        !TIFFIsTiled(tif) && (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    start.colours = start.ours && inks ? DecodedColours::kInks
                    : grey             ? DecodedColours::kGrey
                                       : DecodedColours::kRgb;
    if (start.ours) {
        // The first sample past the colours is alpha, premultiplied only when
        // the file says so: writers that leave its kind unspecified store it straight.
        samples.alpha = perPixel > samples.colours;
        samples.associated = samples.alpha && extraCount > 0 && extraKinds &&
                             extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return std::nullopt;
}

PictureRead ReadTiff(ByteSource& source, const PictureReadOptions& options) {
    Stream stream;
    TiffStart start;
    if (auto refusal = StartTiff(stream, source, options, start)) return std::move(*refusal);
    Picture picture = RgbaPicture(static_cast<std::int32_t>(start.width),
                                  static_cast<std::int32_t>(start.height), PictureKind::Tiff);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.lossy = start.lossy;
    ColourSettling settling(std::move(start.profile), start.colours);
    if (start.ours) {
        picture.opaque = !start.samples.alpha;
        return ReadStrips(start.tif.get(), stream, source, start.samples, std::move(picture),
                          start.orientation, settling);
    }
    return ReadRgba(start.tif.get(), stream, source, std::move(picture), start.orientation,
                    settling);
}

// The rows of a TIFF file's strips, decoded as they are wanted from its
// bytes in memory, top-down: strips of samples converted here, stored with
// the top row first. The file's bytes are read whole, as libtiff reads them
// mapped; only its rows stream.
class TiffRowReader final : public RowReader {
public:
    TiffRowReader(std::unique_ptr<OwnedByteSource> owned, std::unique_ptr<Stream> stream,
                  TiffStart start)
        : m_owned(std::move(owned)),
          m_stream(std::move(stream)),
          m_tif(std::move(start.tif)),
          m_strips(m_tif.get(), *m_stream, start.samples, start.width, start.height),
          m_settling(std::move(start.profile), start.colours) {
        m_header.width = static_cast<std::int32_t>(start.width);
        m_header.height = static_cast<std::int32_t>(start.height);
        m_header.layout = PixelLayout::Rgba32;
        m_header.opaque = !start.samples.alpha;
        m_header.kind = PictureKind::Tiff;
        m_header.lossy = start.lossy;
        Picture settled;
        m_settling.Settle(settled);
        m_header.iccProfile = std::move(settled.iccProfile);
    }

    std::optional<PictureRead> Start() { return m_strips.Start(); }
    std::vector<std::string> Notes() const {
        if (m_settling.Note().empty()) return {};
        return {m_settling.Note()};
    }

    RowOrder Order() const override { return RowOrder::TopDown; }

    bool ReadNext(RowRun run) override {
        const auto height = static_cast<std::uint32_t>(m_header.height);
        if (m_failure.Failed() || run.count > height - m_next) return false;
        const std::size_t stride = m_header.Stride();
        const auto width = static_cast<std::size_t>(m_header.width);
        for (std::size_t i = 0; i < run.count; ++i, ++m_next) {
            if (m_next % 64 == 0 && m_owned->Source().CancelRequested()) {
                return m_failure.Fail(CancelledRead());
            }
            std::uint8_t* row = run.backwards ? run.first - i * stride : run.first + i * stride;
            if (auto refusal = m_strips.Row(m_next, row, m_settling))
                return m_failure.Fail(std::move(*refusal));
            m_settling.SettleRow(row, width);
        }
        return true;
    }

    PictureRead Failure() const override { return m_failure.Failure(); }

private:
    std::unique_ptr<OwnedByteSource> m_owned;
    std::unique_ptr<Stream> m_stream;
    std::unique_ptr<TIFF, TiffClose> m_tif;
    StripRows m_strips;
    ColourSettling m_settling;
    std::uint32_t m_next = 0;
    StickyFailure m_failure;
};

OpenedPicture OpenTiff(std::unique_ptr<OwnedByteSource> owned, const PictureReadOptions& options) {
    ByteSource& source = owned->Source();
    OpenedPicture opened;
    auto stream = std::make_unique<Stream>();
    TiffStart start;
    if (auto refusal = StartTiff(*stream, source, options, start)) {
        opened.refusal = std::move(*refusal);
        return opened;
    }
    if (start.ours && start.orientation == ORIENTATION_TOPLEFT) {
        auto reader =
            std::make_unique<TiffRowReader>(std::move(owned), std::move(stream), std::move(start));
        if (auto refusal = reader->Start()) {
            opened.refusal = std::move(*refusal);
            return opened;
        }
        opened.notes = reader->Notes();
        opened.reader = std::move(reader);
        return opened;
    }
    // Tiles, kinds of samples libtiff converts, a turned picture: whole.
    start = {};
    stream.reset();
    PictureRead read = ReadTiff(source, options);
    if (read.Loaded()) source.Finish();
    return OpenedWhole(std::move(read));
}

bool AnnouncesTiff(std::span<const std::uint8_t> head) {
    // Classic TIFF and BigTIFF, either byte order.
    for (const std::string_view tiff :
         {std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4),
          std::string_view("MM\0+", 4)}) {
        if (HeadHolds(head, tiff)) return true;
    }
    return false;
}

}  // namespace

const PictureDecoder& TiffDecoder() {
    static constexpr PictureDecoder kDecoder{
        PictureKind::Tiff, 4,       AnnouncesTiff, ReadTiff, LargestCodedExtent,
        "*.tif *.tiff",    OpenTiff};
    return kDecoder;
}

}  // namespace quellix
