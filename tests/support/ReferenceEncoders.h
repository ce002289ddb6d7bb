// The encoders as they were before they worked on all cores: a
// single-threaded libpng PNG (average filter, run-length deflate at level 1),
// a BMP written from a picture in memory, a JPEG that libjpeg compresses
// whole, a TIFF whose strips libtiff compresses itself, and a WebP that
// libwebp converts to its colour planes itself. Tests hold the new encoders' bytes and sizes
// against them; benchmarks time them side by side.
#pragma once

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "image/PictureEncoding.h"
#include "image/RowConversion.h"

namespace quellix::test {

namespace reference_detail {

inline void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    const auto* sink = static_cast<const ByteSink*>(png_get_io_ptr(png));
    if (!(*sink)({data, length})) png_error(png, "the file refused the bytes");
}

inline void PngFlush(png_structp /*png*/) {}
[[noreturn]] inline void PngFail(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}
inline void PngIgnoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Holds nothing that needs destroying: libpng leaves it by longjmp on failure.
inline bool EncodePng(png_structp png, png_infop info, const Picture& picture) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        png_write_row(png, picture.Row(y));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace reference_detail

// A Bgr24 picture as an RGB PNG.
inline bool ReferenceWritePng(const Picture& picture, const ByteSink& sink) {
    using namespace reference_detail;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    bool written = false;
    if (info) {
        png_set_write_fn(png, const_cast<ByteSink*>(&sink), PngWriteBytes, PngFlush);
        written = EncodePng(png, info, picture);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

// A Bgr24 picture as a 24-bit BMP, rows (padding included) as they are.
inline bool ReferenceWriteBmp(const Picture& picture, const ByteSink& sink) {
    using namespace reference_detail;
    constexpr std::size_t kHeadersBytes = 14 + 40;
    const std::uint64_t pixelBytes = picture.Bytes();
    std::array<std::uint8_t, kHeadersBytes> header{};
    std::uint8_t* file = header.data();
    Put16(file + 0, 0x4D42);
    Put32(file + 2, static_cast<std::uint32_t>(kHeadersBytes + pixelBytes));
    Put32(file + 10, static_cast<std::uint32_t>(kHeadersBytes));
    std::uint8_t* info = file + 14;
    Put32(info + 0, 40);
    Put32(info + 4, static_cast<std::uint32_t>(picture.width));
    Put32(info + 8, static_cast<std::uint32_t>(picture.height));
    Put16(info + 12, 1);
    Put16(info + 14, 24);
    Put32(info + 16, 0);
    Put32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    Put32(info + 24, 2835);
    Put32(info + 28, 2835);
    return sink(header) && sink({picture.rows.get(), static_cast<std::size_t>(pixelBytes)});
}

namespace reference_detail {

struct JpegFailure {};
[[noreturn]] inline void JpegThrow(j_common_ptr /*info*/) { throw JpegFailure{}; }
inline void JpegQuiet(j_common_ptr /*info*/) {}

}  // namespace reference_detail

// A picture as libjpeg compresses it in one pass, with the JPEG writer's
// settings: baseline, the exact transform, the standard Huffman tables,
// colour at full resolution from quality 90 on; a restart every
// `restartRows` rows of MCUs (0: none); the profile and the description in
// their markers. Empty on failure.
inline std::vector<std::uint8_t> ReferenceJpeg(const Picture& picture, int quality, int restartRows,
                                               const EncodeOptions& options = {}) {
    using namespace reference_detail;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = JpegThrow;
    errors.output_message = JpegQuiet;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> bytes;
    jpeg_create_compress(&info);
    try {
        jpeg_mem_dest(&info, &out, &size);
        const bool bgr = picture.layout == PixelLayout::Bgr24;
        const bool opaque = picture.opaque || bgr;
        info.image_width = static_cast<JDIMENSION>(picture.width);
        info.image_height = static_cast<JDIMENSION>(picture.height);
        info.input_components = 3;
        info.in_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        info.dct_method = JDCT_ISLOW;
        info.optimize_coding = FALSE;
        info.restart_in_rows = restartRows;
        if (quality >= 90) {
            for (int c = 0; c < info.num_components; ++c) {
                info.comp_info[c].h_samp_factor = 1;
                info.comp_info[c].v_samp_factor = 1;
            }
        }
        jpeg_start_compress(&info, TRUE);
        if (!options.iccProfile.empty()) {
            jpeg_write_icc_profile(&info, options.iccProfile.data(),
                                   static_cast<unsigned>(options.iccProfile.size()));
        }
        if (!options.description.empty()) {
            jpeg_write_marker(&info, JPEG_COM,
                              reinterpret_cast<const JOCTET*>(options.description.data()),
                              static_cast<unsigned>(options.description.size()));
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
        for (std::int32_t y = picture.height - 1; y >= 0; --y) {
            ConvertRow(picture.Row(y), picture.layout, opaque, row.data(),
                       bgr ? StoredPixels::Bgr : StoredPixels::Rgb, picture.width);
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
        bytes.assign(out, out + size);
    } catch (const JpegFailure&) {
        bytes.clear();
    }
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

namespace reference_detail {

// A file in memory for libtiff, which seeks back to finish its header.
struct TiffMemory {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;

    static TiffMemory& Of(thandle_t handle) { return *static_cast<TiffMemory*>(handle); }
    static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
        TiffMemory& file = Of(handle);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(size),
            file.bytes.size() - std::min<std::uint64_t>(file.at, file.bytes.size())));
        std::copy_n(file.bytes.data() + file.at, count, static_cast<std::uint8_t*>(data));
        file.at += count;
        return static_cast<tmsize_t>(count);
    }
    static tmsize_t Write(thandle_t handle, void* data, tmsize_t size) {
        TiffMemory& file = Of(handle);
        const std::uint64_t end = file.at + static_cast<std::uint64_t>(size);
        if (end > file.bytes.size()) file.bytes.resize(end);
        std::copy_n(static_cast<const std::uint8_t*>(data), size, file.bytes.data() + file.at);
        file.at = end;
        return size;
    }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        TiffMemory& file = Of(handle);
        const std::uint64_t base = whence == SEEK_CUR   ? file.at
                                   : whence == SEEK_END ? file.bytes.size()
                                                        : 0;
        file.at = base + offset;
        return file.at;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Of(handle).bytes.size(); }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

}  // namespace reference_detail

// A picture as the TIFF writer wrote it when libtiff compressed every strip
// on one thread: RGB, or RGBA with unassociated alpha for a picture that may
// be transparent, Deflate at level 1 with horizontal differencing, strips of
// as many rows as about 256 KiB of the larger of the picture's rows and the
// file's, the profile and the description in their tags. Empty on failure.
inline std::vector<std::uint8_t> ReferenceTiff(const Picture& picture,
                                               const EncodeOptions& options = {}) {
    using reference_detail::TiffMemory;
    const bool opaque = picture.opaque || picture.layout == PixelLayout::Bgr24;
    const StoredPixels pixels = opaque ? StoredPixels::Rgb : StoredPixels::Rgba;
    const std::size_t rowBytes =
        static_cast<std::size_t>(picture.width) * StoredBytesPerPixel(pixels);
    const auto stripRows = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, (256 * 1024) / std::max(picture.Stride(), rowBytes)));
    TiffMemory file;
    TIFF* t = TIFFClientOpen("reference", "w", &file, TiffMemory::Read, TiffMemory::Write,
                             TiffMemory::Seek, TiffMemory::Close, TiffMemory::Size, TiffMemory::Map,
                             TiffMemory::Unmap);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, opaque ? 3 : 4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, stripRows);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
    if (!opaque) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!options.iccProfile.empty()) {
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.iccProfile.size()),
                     options.iccProfile.data());
    }
    if (!options.description.empty()) {
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, options.description.c_str());
    }
    bool written = true;
    std::vector<std::uint8_t> strip;
    for (std::uint32_t top = 0; written && top < static_cast<std::uint32_t>(picture.height);
         top += stripRows) {
        const std::uint32_t count =
            std::min(stripRows, static_cast<std::uint32_t>(picture.height) - top);
        strip.resize(rowBytes * count);
        for (std::uint32_t r = 0; r < count; ++r) {
            // Picture rows count from the bottom, the file's from the top.
            const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(picture.height) -
                                                     1 - (top + r));
            ConvertRow(picture.Row(y), picture.layout, opaque, strip.data() + rowBytes * r, pixels,
                       picture.width);
        }
        written = TIFFWriteEncodedStrip(t, top / stripRows, strip.data(),
                                        static_cast<tmsize_t>(strip.size())) >= 0;
    }
    written = written && TIFFFlush(t);
    TIFFClose(t);
    if (!written) return {};
    return std::move(file.bytes);
}

// A picture as the WebP writer wrote it when libwebp took its ARGB words
// and made the colour planes itself: lossy at `quality` with method 0, or
// lossless at preset 0; one thread, no metadata. Empty on failure.
inline std::vector<std::uint8_t> ReferenceWebp(const Picture& picture, bool lossless,
                                               int quality = 92) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return {};
    if (lossless) {
        WebPConfigLosslessPreset(&config, 0);
    } else {
        config.quality = static_cast<float>(quality);
        config.method = 0;
    }
    WebPPicture argb;
    if (!WebPPictureInit(&argb)) return {};
    argb.use_argb = 1;
    argb.width = picture.width;
    argb.height = picture.height;
    std::vector<std::uint8_t> bytes;
    if (WebPPictureAlloc(&argb)) {
        const bool opaque = picture.opaque || picture.layout == PixelLayout::Bgr24;
        for (std::int32_t y = 0; y < picture.height; ++y) {
            ConvertRow(
                picture.Row(picture.height - 1 - y), picture.layout, opaque,
                reinterpret_cast<std::uint8_t*>(argb.argb + std::ptrdiff_t{y} * argb.argb_stride),
                StoredPixels::Argb32, picture.width);
        }
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        argb.writer = WebPMemoryWrite;
        argb.custom_ptr = &writer;
        if (WebPEncode(&config, &argb)) bytes.assign(writer.mem, writer.mem + writer.size);
        WebPMemoryWriterClear(&writer);
    }
    WebPPictureFree(&argb);
    return bytes;
}

}  // namespace quellix::test
