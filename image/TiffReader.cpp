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
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "image/ByteSource.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/RgbaDecoding.h"
#include "seams/Allocation.h"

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

// The strips of a picture whose samples are converted here.
PictureRead ReadStrips(TIFF* tif, const Stream& stream, ByteSource& source, const Samples& samples,
                       Picture picture, int orientation, ColourSettling& settling) {
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    const tmsize_t stripBytes = TIFFStripSize(tif);
    const std::size_t bytesPerSample = samples.wide ? 2 : 1;
    const std::size_t planeCount = samples.planes ? samples.perPixel : 1;
    const std::size_t sampleStride = samples.planes ? 1 : samples.perPixel;
    const std::size_t rowBytes = width * sampleStride * bytesPerSample;
    if (stripBytes <= 0 ||
        static_cast<std::size_t>(stripBytes) < rowBytes * std::min(rowsPerStrip, height)) {
        return RefusedRead(kTiffDamagedMessage);
    }
    const std::uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (TIFFNumberOfStrips(tif) < stripsPerPlane * planeCount) {
        return RefusedRead(kTiffDamagedMessage);
    }

    std::vector<PixelBuffer> strips;
    for (std::size_t p = 0; p < planeCount; ++p) {
        strips.push_back(TryAllocateArray<std::uint8_t>(static_cast<std::size_t>(stripBytes)));
        if (!strips.back()) return RefusedRead(kOutOfMemoryMessage);
    }
    for (std::uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
        if (source.CancelRequested()) return CancelledRead();
        const std::uint32_t first = strip * rowsPerStrip;
        const std::uint32_t rows = std::min(rowsPerStrip, height - first);
        for (std::size_t p = 0; p < planeCount; ++p) {
            const tmsize_t got =
                TIFFReadEncodedStrip(tif, static_cast<std::uint32_t>(p * stripsPerPlane + strip),
                                     strips[p].get(), static_cast<tmsize_t>(rowBytes * rows));
            if (got < static_cast<tmsize_t>(rowBytes * rows)) return Failure(stream, tif);
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* out = picture.Row(static_cast<std::int32_t>(height - 1 - (first + r)));
            const std::size_t rowAt = r * rowBytes;
            auto sample = [&](std::uint32_t x, unsigned s) -> unsigned {
                const std::uint8_t* base =
                    samples.planes
                        ? strips[s].get() + rowAt + x * bytesPerSample
                        : strips[0].get() + rowAt + (x * sampleStride + s) * bytesPerSample;
                if (!samples.wide) return *base;
                std::uint16_t v;
                std::memcpy(&v, base, 2);  // libtiff gives 16-bit samples in host order
                return v;
            };
            ConvertRow(samples, out, width, sample);
            if (samples.colours == 4 && !settling.InksToRgb(out, width)) {
                return RefusedRead(kOutOfMemoryMessage);
            }
        }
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

PictureRead ReadTiff(ByteSource& source, const PictureReadOptions& options) {
    // The whole file first (in pieces, with progress and cancel): libtiff reads it mapped.
    Stream stream;
    stream.bytes = source.Whole();
    if (stream.bytes.empty()) return SourceRefusal(source, kTiffCutMessage);
    const std::unique_ptr<TIFF, TiffClose> tif = Open(stream);
    if (!tif) return Failure(stream, nullptr);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
        return RefusedRead(kTiffDamagedMessage);
    }
    if (const std::string_view tooLarge = SizeRefusal(width, height, options); !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) return RefusedRead(kTiffUnsupportedMessage);

    std::uint16_t bits = 0;
    std::uint16_t perPixel = 0;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    Picture picture = RgbaPicture(static_cast<std::int32_t>(width),
                                  static_cast<std::int32_t>(height), PictureKind::Tiff);
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    picture.lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    std::vector<std::uint8_t> profile;
    {
        std::uint32_t length = 0;
        void* bytes = nullptr;
        if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &length, &bytes) && bytes) {
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            profile.assign(first, first + length);
        }
    }
    std::uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inkSet);
    // Four inks, without alpha, are read here, so that a CMYK profile can
    // turn them into colours; the rest of CMYK goes through TIFFRGBAImage's
    // plain reading.
    const bool inks =
        photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && perPixel == 4;

    Samples samples;
    samples.perPixel = perPixel;
    samples.colours = photometric == PHOTOMETRIC_RGB ? 3 : inks ? 4 : 1;
    samples.wide = bits == 16;
    samples.planes = planar == PLANARCONFIG_SEPARATE;
    const bool ours =
        hasPhotometric &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB || inks) &&
        (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT && perPixel >= samples.colours &&
        !TIFFIsTiled(tif.get()) &&
        (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    ColourSettling settling(std::move(profile), ours && inks ? DecodedColours::kInks
                                                : grey       ? DecodedColours::kGrey
                                                             : DecodedColours::kRgb);
    if (ours) {
        // The first sample past the colours is alpha, premultiplied only when
        // the file says so: writers that leave its kind unspecified store it straight.
        samples.alpha = perPixel > samples.colours;
        samples.associated = samples.alpha && extraCount > 0 && extraKinds &&
                             extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
        picture.opaque = !samples.alpha;
        return ReadStrips(tif.get(), stream, source, samples, std::move(picture), orientation,
                          settling);
    }
    return ReadRgba(tif.get(), stream, source, std::move(picture), orientation, settling);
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
        PictureKind::Tiff, 4, AnnouncesTiff, ReadTiff, LargestCodedExtent, "*.tif *.tiff"};
    return kDecoder;
}

}  // namespace quellix
