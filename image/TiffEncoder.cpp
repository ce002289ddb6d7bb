/*
 * Encodes rows as a TIFF built in memory and passes the finished bytes to the sink. WriteTiff
 * opens libtiff over a MemoryFile and sets the tags, then ForEachConvertedBand drives two
 * callbacks: `finish` differences and compresses a band into the Strip of its slot, and `take`
 * hands that strip to libtiff already encoded. Tags must be set before the first strip, and the
 * flush must come before the sink, because it writes the directory that makes the file readable.
 * Any failure before that point returns false without calling the sink.
 */
#include "image/TiffEncoder.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/BandPipeline.h"
#include "image/ConvertedBands.h"

// Last: from here on the libraries' names stand for their functions, loaded when first called.
#include "image/DeflateLibrary.h"
#include "image/TiffLibrary.h"

namespace quellix {
namespace {

// Compared with the uncompressed size, since the file's form is chosen before anything is
// compressed. It leaves 512 MiB below the 4 GiB that classic TIFF's 32-bit offsets can reach.
constexpr std::uint64_t kBigTiffPixelBytes = std::uint64_t{7} << 29;  // 3.5 GiB
// The fastest level, as for PNG. Strips are compressed here, on the band
// workers, exactly as libtiff (built with libdeflate) compresses a whole
// strip at this level: libdeflate's zlib stream at the same level, so the
// file is the one libtiff would make itself.
constexpr int kDeflateLevel = 1;

// The file libtiff writes, in memory; libtiff seeks in it freely.
class MemoryFile {
public:
    std::vector<std::uint8_t> bytes;
    // May lie past the end after a seek; a write there fills the gap with zeros.
    std::uint64_t position = 0;

    static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
        MemoryFile& file = Of(handle);
        // At or past the end nothing is read, which also keeps the subtraction below from
        // wrapping.
        if (size < 0 || file.position >= file.bytes.size()) return 0;
        const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                   file.bytes.size() - file.position);
        std::memcpy(data, file.bytes.data() + file.position, count);
        file.position += count;
        return static_cast<tmsize_t>(count);
    }

    static tmsize_t Write(thandle_t handle, void* data, tmsize_t size) {
        MemoryFile& file = Of(handle);
        if (size < 0) return -1;
        const auto* from = static_cast<const std::uint8_t*>(data);
        const std::uint64_t end = file.position + static_cast<std::uint64_t>(size);
        // An exception must not pass through libtiff's C code, so a failed allocation becomes -1,
        // its sign of a failed write.
        try {
            if (file.position == file.bytes.size()) {
                // Strips are appended: copied once, never zeroed first.
                file.bytes.insert(file.bytes.end(), from, from + size);
                file.position = end;
                return size;
            }
            // Reached when libtiff goes back to patch earlier bytes, or writes past the end; a
            // patch that stays inside the file changes no size.
            if (end > file.bytes.size()) file.bytes.resize(end);
        } catch (...) {
            return -1;
        }
        std::memcpy(file.bytes.data() + file.position, from, static_cast<std::size_t>(size));
        file.position = end;
        return size;
    }

    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        MemoryFile& file = Of(handle);
        std::uint64_t base = 0;
        if (whence == SEEK_CUR) base = file.position;
        if (whence == SEEK_END) base = file.bytes.size();
        // toff_t is unsigned, so a step back arrives as a huge offset and the sum wraps to the
        // right place: from 100, an offset of 2^64 - 10 gives 90.
        file.position = base + offset;
        return file.position;
    }

    static int Close(thandle_t /*handle*/) { return 0; }
    static toff_t Size(thandle_t handle) { return Of(handle).bytes.size(); }
    // Answering 0 says the file cannot be mapped, so libtiff uses Read instead.
    static int Map(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }
    static void Unmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

private:
    static MemoryFile& Of(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }
};

// Messages are libtiff's to give and ours to drop: an encoder prints nothing.
// Answering 1 keeps them from the library's global handlers too.
int Quiet(TIFF* /*tiff*/, void* /*user*/, const char* /*module*/, const char* /*format*/,
          va_list /*arguments*/) {
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// Horizontal differencing, in place: each sample less the same sample of
// the pixel to its left; the first pixel of a row stays.
void DifferenceRow(std::uint8_t* row, std::size_t bytes, std::size_t samples) {
    // Runs from right to left so that each left neighbour still has its original value. With 3
    // samples, 10 20 30 15 18 33 becomes 10 20 30 5 254 3, the negative difference wrapping modulo
    // 256.
    for (std::size_t i = bytes; i-- > samples;) {
        row[i] = static_cast<std::uint8_t>(row[i] - row[i - samples]);
    }
}

// One band's strip, compressed on the worker that made it.
struct Strip {
    // Allocated for the slot's first band and reused for its later ones.
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    std::vector<std::uint8_t> bytes;
    // The compressed length; `bytes` is sized to the worst case and is usually longer.
    std::size_t size = 0;
};

bool CompressStrip(const ConvertedBand& band, std::size_t samples, Strip& strip) {
    const std::size_t rowBytes = band.stride;
    // The rows are taken as one packed run, so padding between them would end up in the strip. The
    // differencing overwrites the band's own pixels.
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(band.count);
    for (std::int32_t r = 0; r < band.count; ++r) {
        DifferenceRow(band.rows + rowBytes * static_cast<std::size_t>(r), rowBytes, samples);
    }
    if (!strip.compressor) {
        strip.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
        if (!strip.compressor) return false;
    }
    strip.bytes.resize(libdeflate_zlib_compress_bound(strip.compressor.get(), bytes));
    strip.size = libdeflate_zlib_compress(strip.compressor.get(), band.rows, bytes,
                                          strip.bytes.data(), strip.bytes.size());
    // libdeflate answers 0 when the output does not fit.
    return strip.size > 0;
}

}  // namespace

bool WriteTiff(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    const bool opaque = rows.OpaqueRows();
    const StoredPixels pixels = opaque ? StoredPixels::Rgb : StoredPixels::Rgba;
    const std::size_t stride = static_cast<std::size_t>(rows.Width()) * StoredBytesPerPixel(pixels);
    // 40000 by 30000 pixels make 3.6 billion bytes as RGB, a classic TIFF, but 4.8 billion as
    // RGBA, a BigTIFF.
    const bool big = stride * static_cast<std::uint64_t>(rows.Height()) > kBigTiffPixelBytes;

    const std::unique_ptr<TIFFOpenOptions, OptionsFree> openOptions(TIFFOpenOptionsAlloc());
    if (!openOptions) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(openOptions.get(), Quiet, nullptr);
    // Declared before `tiff` so that it is destroyed after it: TIFFClose may still call back into
    // this file.
    MemoryFile file;
    const std::unique_ptr<TIFF, TiffClose> tiff(
        TIFFClientOpenExt("picture", big ? "w8" : "w", &file, MemoryFile::Read, MemoryFile::Write,
                          MemoryFile::Seek, MemoryFile::Close, MemoryFile::Size, MemoryFile::Map,
                          MemoryFile::Unmap, openOptions.get()));
    if (!tiff) return false;

    TIFF* t = tiff.get();
    const std::int32_t stripRows = ConvertedBandRows(rows, stride);
    const std::uint16_t samples = opaque ? 3 : 4;
    // TIFFSetField is variadic, so each value must have the type its tag expects. Compression
    // comes before the predictor and the quality because libtiff knows those two tags only once
    // the Deflate codec is chosen.
    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rows.Width())) &&
               TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.Height())) &&
               TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
               TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
               TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
               TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
               TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
               TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(stripRows)) &&
               TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
               TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
               TIFFSetField(t, TIFFTAG_ZIPQUALITY, kDeflateLevel);
    if (set && !opaque) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (set && !options.iccProfile.empty()) {
        set = TIFFSetField(t, TIFFTAG_ICCPROFILE,
                           static_cast<std::uint32_t>(options.iccProfile.size()),
                           options.iccProfile.data());
    }
    if (set && !options.description.empty()) {
        set = TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, options.description.c_str());
    }
    if (!set) return false;

    const unsigned threads = EncoderThreads(options.threads);
    // One entry per slot, never resized while bands run, so workers on different slots touch
    // different strips.
    std::vector<Strip> strips(ConvertedBandSlots(threads));
    ConvertedBandWork work;
    work.finish = [&](const ConvertedBand& band) {
        return CompressStrip(band, samples, strips[band.slot]);
    };
    work.take = [&](const ConvertedBand& band) {
        // With 64 rows to a strip, the band starting at row 128 is strip 2.
        const auto index = static_cast<std::uint32_t>(band.firstRow / stripRows);
        Strip& strip = strips[band.slot];
        const auto size = static_cast<tmsize_t>(strip.size);
        // A raw write skips libtiff's own predictor and compression, so the bytes must already
        // match the tags set above. A short write counts as failure.
        return TIFFWriteRawStrip(t, index, strip.bytes.data(), size) == size;
    };
    const bool encoded =
        ForEachConvertedBand(rows, pixels, stride, RowOrder::TopDown, threads, work);
    if (!encoded || !TIFFFlush(t)) return false;
    return sink(file.bytes);
}

}  // namespace quellix
