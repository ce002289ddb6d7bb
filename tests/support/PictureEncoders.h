// Pictures of every kind made by the libraries' own encoders (libjpeg-turbo,
// libpng, libtiff, libwebp, libheif), and their own decodes to compare with,
// for the tests, the fuzzer's seeds and the benchmarks. A picture here is
// described top row first, 4 bytes a pixel (R, G, B, A), as people think of
// it; TopDown turns a read Picture into the same form.
#pragma once

#include <png.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <libheif/heif.h>

#include "image/Picture.h"
#include "seams/LeakCheck.h"

namespace quellix::test {

using Bytes = std::vector<std::uint8_t>;

// A picture in memory in the plain form the encoders below take and the decoders return: rows from
// the top, no padding between them, so pixel (x, y) starts at byte (y * width + x) * 4. A usable
// picture holds width * height * 4 bytes; the decode helpers leave `pixels` empty when they get
// nothing.
struct Rgba {
    int width = 0;
    int height = 0;
    Bytes pixels;  // top row first

    // Nothing checks the bounds: x must be in [0, width) and y in [0, height). In a picture 5
    // wide, pixel (2, 1) starts at byte (1 * 5 + 2) * 4 = 28. The pointer lasts until `pixels` is
    // resized.
    std::uint8_t* At(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    const std::uint8_t* At(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    // Equal means the same size and the same bytes, alpha included, so it suits lossless round
    // trips; what a lossy coder returns needs a comparison with a tolerance.
    bool operator==(const Rgba&) const = default;
};

// Every pixel different, smooth enough for lossy coders; alpha varies when asked.
inline Rgba PatternRgba(int width, int height, bool alpha = false, int seed = 0) {
    Rgba out{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out.At(x, y);
            // Red runs from 0 at the left edge to 255 at the right: a width of 5 gives 0, 63, 127,
            // 191, 255. The max keeps a picture one pixel wide or high from dividing by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            // The seed shifts blue, and alpha when it varies, so frames of the same size can be
            // told apart; red and green depend on the position alone.
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed) & 0xFF);
            // Never 0: lossless coders may change the colour of a pixel nobody can see.
            p[3] = alpha ? static_cast<std::uint8_t>(1 + (x * 31 + y * 17 + seed) % 255) : 255;
        }
    }
    return out;
}

// A read Rgba32 picture, top row first.
inline Rgba TopDown(const Picture& picture) {
    Rgba out{picture.width, picture.height, {}};
    // Another layout, or a picture without rows, keeps its size but gets no pixels, so comparing
    // it with a real picture fails instead of reading rows in the wrong format.
    if (picture.layout != PixelLayout::Rgba32 || !picture.rows) return out;
    // The read Picture counts its rows from the bottom, so its highest row is the top one and goes
    // out first.
    for (int y = picture.height - 1; y >= 0; --y) {
        const std::uint8_t* row = picture.Row(y);
        out.pixels.insert(out.pixels.end(), row, row + picture.Stride());
    }
    return out;
}

// A file that can't be opened gives empty bytes, not an error.
inline Bytes ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An EXIF block holding only an orientation: the TIFF structure that PNG's
// eXIf and WebP's EXIF chunks hold, with "Exif\0\0" before it for JPEG's APP1.
inline Bytes ExifBlock(int orientation, bool app1Header, bool bigEndian = false) {
    // Without the APP1 header the block is 26 bytes: 8 of header, 2 for the entry count, 12 for
    // the entry and 4 for the next offset. The header adds 6. Offsets inside count from the byte
    // order mark, not from "Exif", so the 8 below is right in both forms.
    Bytes out;
    if (app1Header) out = {'E', 'x', 'i', 'f', 0, 0};
    // Both writers follow the chosen byte order, and put32 builds on put16, so the halves must
    // swap as well as the bytes: 8 becomes 08 00 00 00 in little-endian and 00 00 00 08 in
    // big-endian.
    auto put16 = [&](unsigned v) {
        if (bigEndian) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    auto put32 = [&](unsigned v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    put32(8);       // the first directory, right after this header
    put16(1);       // one entry:
    put16(0x0112);  // Orientation
    put16(3);       // SHORT
    // The count of values, not their size in bytes.
    put32(1);
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, and
    // the rest is padding. Writing the orientation with put32 would put it in the wrong half of a
    // big-endian block.
    put16(static_cast<unsigned>(orientation));
    put16(0);
    put32(0);  // no next directory
    return out;
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    // JCS_RGB, JCS_GRAYSCALE (from red), JCS_CMYK (the four bytes as inks,
    // stored inverted with Adobe's marker) or JCS_YCCK (the same, YCCK-coded).
    J_COLOR_SPACE colours = JCS_RGB;
    Bytes app1;  // e.g. ExifBlock(..., true)
    Bytes icc;

    // The setters change this object and return it, so options can be chained in one expression,
    // as in JpegOptions().Quality(75).Progressive().
    JpegOptions& Quality(int value) { return quality = value, *this; }
    JpegOptions& Progressive() { return progressive = true, *this; }
    JpegOptions& Colours(J_COLOR_SPACE value) { return colours = value, *this; }
    JpegOptions& App1(Bytes value) { return app1 = std::move(value), *this; }
    JpegOptions& Icc(Bytes value) { return icc = std::move(value), *this; }
};

// Compresses into a buffer that libjpeg allocates, one row at a time. Alpha is dropped for RGB,
// grey takes the red byte, and the two ink forms take all four bytes unchanged.
inline Bytes EncodeJpeg(const Rgba& picture, const JpegOptions& options = {}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The standard handler prints a message and ends the process on a fatal error, so the calls
    // below have no failure to check. An empty picture is such an error.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    const bool grey = options.colours == JCS_GRAYSCALE;
    const bool inks = options.colours == JCS_CMYK || options.colours == JCS_YCCK;
    cinfo.input_components = grey ? 1 : inks ? 4 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    // The defaults are derived from in_color_space, so that must be set first. They also reset the
    // coding choices, so colour space, quality and progression have to come after.
    jpeg_set_defaults(&cinfo);
    // The input stays CMYK; this changes the form the file stores, and libjpeg converts on the
    // way. It must come before the progression script, which is built from the stored components.
    if (options.colours == JCS_YCCK) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (!options.app1.empty()) {
        // Extra markers belong between the start of compression and the first scanline; libjpeg
        // refuses them elsewhere. One marker holds at most 65533 bytes of data, so the EXIF block
        // has to fit in that.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, options.app1.data(),
                          static_cast<unsigned>(options.app1.size()));
    }
    if (!options.icc.empty()) {
        // This call splits a long profile over several APP2 markers, so the profile has no
        // single-marker limit.
        jpeg_write_icc_profile(&cinfo, options.icc.data(),
                               static_cast<unsigned>(options.icc.size()));
    }
    // Four bytes a pixel is the widest case; grey and RGB rows fill just the front of it.
    Bytes row(static_cast<std::size_t>(picture.width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            const int n = cinfo.input_components;
            // Packs the first n channels of the pixel without gaps: with n = 3, pixel 2 lands at
            // bytes 6 to 8, though it comes from bytes 8 to 11 of the source row.
            for (int c = 0; c < n; ++c) row[static_cast<std::size_t>(x * n + c)] = p[c];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last data and sets `buffer` and `size` to their final values; the
    // library may have moved the buffer as it grew, so they are read after this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    // The memory destination allocates with malloc and jpeg_destroy_compress leaves the buffer to
    // the caller, so it is freed here, after the copy.
    std::free(buffer);
    return out;
}

// libjpeg-turbo's own decode of a file into RGB (alpha 255 added), CMYK
// files as their inks turned into RGB the way Adobe's inverted inks mean.
inline Rgba DecodeJpegWithLibjpeg(const Bytes& file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The file's own colour space is known once the header is read, and the output space must be
    // chosen before decompression starts. Asking for CMYK also makes libjpeg turn YCCK into inks.
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Rgba out{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
    Bytes row(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            const std::uint8_t* p = &row[x * static_cast<unsigned>(cinfo.output_components)];
            if (inks) {
                for (int c = 0; c < 3; ++c) {
                    // The inks are inverted, so 255 means no ink and each colour is just scaled by
                    // black, rounded to nearest: 200 with black at 128 gives (25600 + 127) / 255 =
                    // 100. An unscaled 255 stays 255.
                    out.pixels.push_back(static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255));
                }
            } else {
                out.pixels.insert(out.pixels.end(), p, p + 3);
            }
            out.pixels.push_back(255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// ---------------------------------------------------------------------------
// PNG

struct PngLayout {
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Bits per sample, not per pixel. PNG restricts the pairs: palettes go up to 8, and RGB and
    // the alpha types take 8 or 16.
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    Bytes paletteAlpha;                     // tRNS of a palette picture
    std::optional<png_color_16> keyColour;  // tRNS of a grey or RGB picture
    Bytes icc;
    ColourChunks colour;  // gAMA, cHRM, sRGB
    Bytes exif;           // the TIFF structure alone
    // True puts the eXIf chunk behind the image data, where a reader that stops at the last row
    // would not see it.
    bool exifAfterPixels = false;
    // Written even when an index runs past the palette (libpng refuses that).
    bool anyIndex = false;
    // Sample `channel` of pixel (x, y), as stored (palette index, grey level, ...).
    std::function<unsigned(int x, int y, int channel)> sample;
};

// Samples stored per pixel, which for a palette picture is the one index. Everything not named
// falls to 4, the RGBA case.
inline int PngChannels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// Sets up the chunks, writes those that precede the pixels, packs all rows through `sample`, then
// writes the image and the trailing chunks. The null error handlers leave libpng's defaults in
// place.
inline Bytes EncodePng(const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A second info struct, whose chunks png_write_end puts after the pixels; it stays empty
    // unless the EXIF block is to go there.
    png_infop endInfo = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // libpng hands over the file in pieces; the I/O pointer is the output vector, so
            // appending the pieces in order builds the file.
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.depth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (!layout.paletteAlpha.empty()) {
        png_set_tRNS(png, info, layout.paletteAlpha.data(),
                     static_cast<int>(layout.paletteAlpha.size()), nullptr);
    }
    if (layout.keyColour) {
        png_color_16 key = *layout.keyColour;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (!layout.icc.empty()) {
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, layout.icc.data(),
                     static_cast<png_uint_32>(layout.icc.size()));
    }
    if (layout.colour.gamma) {
        // Gamma and the chromaticities are in PNG's own units of 1/100000, so 45455 stands for
        // about 1/2.2.
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*layout.colour.gamma));
    }
    if (const auto& c = layout.colour.chromaticities) {
        auto at = [&](std::size_t i) { return static_cast<png_fixed_point>((*c)[i]); };
        // The eight values go in as x and y pairs: white point, red, green, blue.
        png_set_cHRM_fixed(png, info, at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    }
    // Sets the intent alone. It does not add matching gAMA and cHRM chunks, so a test controls
    // these separately.
    if (layout.colour.srgbIntent) png_set_sRGB(png, info, *layout.colour.srgbIntent);
    Bytes exif = layout.exif;
    if (!exif.empty()) {
        png_set_eXIf_1(png, layout.exifAfterPixels ? endInfo : info,
                       static_cast<png_uint_32>(exif.size()), exif.data());
    }
    if (layout.anyIndex) png_set_check_for_invalid_index(png, 0);
    // Chunks set on `info` must be in place before this, as it writes everything that goes ahead
    // of the pixels.
    png_write_info(png, info);
    // Must follow png_write_info: libpng ignores the swap until the header has given it a depth of
    // 16.
    if (layout.depth == 16) png_set_swap(png);  // rows below hold 16-bit samples little-endian
    const int channels = PngChannels(layout.colourType);
    // Rounded up to whole bytes, since each PNG row starts on a byte boundary: 5 pixels of one
    // 2-bit sample take (10 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(layout.width) * channels * layout.depth + 7) / 8;
    // All rows are kept in memory because png_write_image takes them together and, for an
    // interlaced file, goes over them once for each of the seven passes. They start zeroed, which
    // the packing below relies on.
    std::vector<Bytes> rows(static_cast<std::size_t>(layout.height), Bytes(rowBytes));
    for (int y = 0; y < layout.height; ++y) {
        Bytes& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < layout.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = layout.sample(x, y, c);
                const std::size_t index = static_cast<std::size_t>(x) * channels + c;
                if (layout.depth == 16) {
                    row[index * 2] = static_cast<std::uint8_t>(v);
                    row[index * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
                } else if (layout.depth == 8) {
                    row[index] = static_cast<std::uint8_t>(v);
                } else {
                    const std::size_t bit = index * layout.depth;
                    const int shift = 8 - layout.depth - static_cast<int>(bit % 8);
                    // Samples fill a byte from its high bits. At depth 2, index 5 begins at bit
                    // 10: byte 1, shift 8 - 2 - 2 = 4. The bits are OR-ed in, so a value must fit
                    // the depth or it spills into its neighbours.
                    row[bit / 8] |= static_cast<std::uint8_t>(v << shift);
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, endInfo);
    png_destroy_info_struct(png, &endInfo);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A plain 8-bit RGBA (or RGB, alpha ignored) PNG of a picture.
inline Bytes EncodePngRgba(const Rgba& picture, bool alpha = true, const Bytes& exif = {}) {
    PngLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    layout.exif = exif;
    // The picture is captured by reference, which is fine because EncodePng has called `sample`
    // for the last time before this function returns.
    layout.sample = [&picture](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
    return EncodePng(layout);
}

// ---------------------------------------------------------------------------
// WebP

inline Bytes TakeWebp(std::uint8_t* data, std::size_t size) {
    // Takes ownership of a buffer libwebp allocated: copies it, then frees it with the library's
    // own function. Null with size 0 gives empty bytes, which is how a failed encode shows.
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

// The quality counts for lossy files alone. The simple lossless call may change the colour under
// fully transparent pixels, so exact comparisons need a non-zero alpha.
inline Bytes EncodeWebp(const Rgba& picture, bool lossless, float quality = 80) {
    std::uint8_t* data = nullptr;
    const int stride = picture.width * 4;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(picture.pixels.data(), picture.width,
                                                               picture.height, stride, &data)
                                      : WebPEncodeRGBA(picture.pixels.data(), picture.width,
                                                       picture.height, stride, quality, &data);
    return TakeWebp(data, size);
}

// The same file with ICCP and EXIF chunks added (empty: left out).
inline Bytes WebpWithChunks(const Bytes& file, const Bytes& icc, const Bytes& exif) {
    const WebPData in{file.data(), file.size()};
    // The 1 makes the mux copy its input, as it does for the chunks below, so nothing in it points
    // at the caller's bytes.
    WebPMux* mux = WebPMuxCreate(&in, 1);
    if (!icc.empty()) {
        const WebPData chunk{icc.data(), icc.size()};
        WebPMuxSetChunk(mux, "ICCP", &chunk, 1);
    }
    if (!exif.empty()) {
        const WebPData chunk{exif.data(), exif.size()};
        WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // Assembling adds the extended header whose flags announce the new chunks. The result is a
    // block of its own, so the mux can go before it is read, and WebPDataClear has to free it.
    WebPMuxAssemble(mux, &assembled);
    WebPMuxDelete(mux);
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

// An animation of the frames, each shown for its time in `durations` (100 ms
// when it has none), played `loops` times (0: for ever).
inline Bytes EncodeWebpAnimation(const std::vector<Rgba>& frames, bool lossless,
                                 const std::vector<int>& durations = {}, int loops = 0) {
    // `frames` must not be empty, as the first one sets the canvas size, and the others must have
    // that same size for the encoder to accept them.
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = loops;
    WebPAnimEncoder* encoder =
        WebPAnimEncoderNew(frames.front().width, frames.front().height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    int timestamp = 0;
    std::size_t index = 0;
    for (const Rgba& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Selects ARGB storage before the import; lossless coding needs it, as the alternative,
        // YUV, already loses colour.
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        WebPPictureImportRGBA(&picture, frame.pixels.data(), frame.width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // The encoder takes start times, not durations, so they are summed up. Three frames with
        // durations {40} start at 0, 40 and 140, and the end falls at 240.
        timestamp += index < durations.size() ? durations[index] : 100;
        ++index;
    }
    // A null frame ends the animation, and its timestamp is what gives the last frame its
    // duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

// An animation on a canvas of `side` x `side` whose one frame is `frame`'s
// lossless bitstream, placed at (x, y) (even: the container stores halves).
inline Bytes AnimationOnCanvas(int side, const Rgba& frame, int x, int y, bool alphaFlag = true) {
    // The container is put together by hand, because the animation encoder picks frame rectangles
    // itself. Here a test decides the canvas, the offset and the alpha flag, even one that
    // disagrees with the frame.
    const Bytes still = EncodeWebp(frame, true);
    // The still's VP8L chunk, after "RIFF", its size and "WEBP".
    const Bytes bitstream(still.begin() + 12, still.end());
    // WebP containers are little-endian; the byte count allows for their 24-bit fields as well as
    // the 32-bit sizes.
    auto put = [](Bytes& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto chunk = [&](const char* type, const Bytes& data) {
        Bytes out(type, type + 4);
        put(out, static_cast<std::uint32_t>(data.size()), 4);
        out.insert(out.end(), data.begin(), data.end());
        // Chunks are padded to an even length, but the size written above leaves the padding out.
        if (data.size() % 2 != 0) out.push_back(0);
        return out;
    };
    // Animation, and alpha when the flag says so.
    Bytes vp8x = {static_cast<std::uint8_t>(alphaFlag ? 0x12 : 0x02), 0, 0, 0};
    // Canvas and frame sizes are stored less one, so a side of 16 is written as 15, and a size of
    // 0 can't be expressed.
    put(vp8x, static_cast<std::uint32_t>(side - 1), 3);
    put(vp8x, static_cast<std::uint32_t>(side - 1), 3);
    // Four bytes of background colour and two of loop count, where 0 means for ever.
    const Bytes anim = {0, 0, 0, 0, 0, 0};
    Bytes anmf;
    // Offsets are stored halved: (6, 4) becomes 3 and 2. An odd offset would lose its last bit and
    // move the frame one pixel.
    put(anmf, static_cast<std::uint32_t>(x / 2), 3);
    put(anmf, static_cast<std::uint32_t>(y / 2), 3);
    put(anmf, static_cast<std::uint32_t>(frame.width - 1), 3);
    put(anmf, static_cast<std::uint32_t>(frame.height - 1), 3);
    // The frame's duration in milliseconds.
    put(anmf, 100, 3);
    // Zero flags: the frame is blended over the canvas and left there afterwards.
    anmf.push_back(0);
    anmf.insert(anmf.end(), bitstream.begin(), bitstream.end());
    Bytes body = {'W', 'E', 'B', 'P'};
    for (const Bytes& part : {chunk("VP8X", vp8x), chunk("ANIM", anim), chunk("ANMF", anmf)}) {
        body.insert(body.end(), part.begin(), part.end());
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size covers what follows it, "WEBP" included, but not the first 8 bytes.
    put(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// libwebp's own decode of a still file.
inline Rgba DecodeWebpWithLibwebp(const Bytes& file) {
    Rgba out;
    // A null result means the decode failed; the pixels then stay empty.
    std::uint8_t* data = WebPDecodeRGBA(file.data(), file.size(), &out.width, &out.height);
    if (data) {
        out.pixels.assign(data, data + static_cast<std::size_t>(out.width) * out.height * 4);
        WebPFree(data);
    }
    return out;
}

// libwebp's animation decoder's first frame of a file, as a viewer shows it.
inline Rgba DecodeWebpAnimationWithLibwebp(const Bytes& file) {
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    Rgba out;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Without a decoder, its info or a first frame, the result stays 0 by 0. On success it has the
    // size of the whole canvas, not of the frame's own rectangle.
    if (decoder && WebPAnimDecoderGetInfo(decoder, &info) &&
        WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        out.width = static_cast<int>(info.canvas_width);
        out.height = static_cast<int>(info.canvas_height);
        // The canvas belongs to the decoder, which reuses it for the next frame and frees it on
        // deletion, so it is copied out first.
        out.pixels.assign(canvas, canvas + static_cast<std::size_t>(out.width) * out.height * 4);
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

// ---------------------------------------------------------------------------
// TIFF

struct TiffSpec {
    // Describes a TIFF by its tags and stored samples, much as PngLayout does for PNG. With
    // `planes` the channels are written one after another as separate planes, not interleaved per
    // pixel; `sample` is asked the same way in both cases.
    int width = 0;
    int height = 0;
    int bits = 8;
    int samples = 3;  // per pixel
    int photometric = PHOTOMETRIC_RGB;
    int extra = -1;  // EXTRASAMPLE_* of the sample after the colours; -1: no tag
    int compression = COMPRESSION_NONE;
    bool planes = false;
    int rowsPerStrip = 3;
    int orientation = 0;                   // 0: no tag
    int tileSide = 0;                      // 0: strips
    std::vector<std::uint16_t> colourMap;  // red, green, blue, each 2^bits entries
    Bytes icc;
    // Sample `channel` of pixel (x, y) as stored.
    std::function<unsigned(int x, int y, int channel)> sample;
};

inline Bytes EncodeTiff(const TiffSpec& layout) {
    // libtiff's plain open call works on a named file, so the picture goes through a temporary
    // one. mkstemp replaces the X's in place and creates the file, which keeps parallel runs from
    // sharing a name; libtiff then opens it afresh by that name.
    std::string name = (std::filesystem::temp_directory_path() / "quellix-tiff-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    TIFF* tif = TIFFOpen(name.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.extra >= 0) {
        const std::uint16_t kinds[1] = {static_cast<std::uint16_t>(layout.extra)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (layout.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (!layout.icc.empty()) {
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.icc.size()),
                     layout.icc.data());
    }
    if (!layout.colourMap.empty()) {
        // The map is three equal runs in one vector, and libtiff wants a pointer to each. For 4
        // bits that is 48 entries, with green from 16 and blue from 32.
        const std::size_t n = layout.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, layout.colourMap.data(), layout.colourMap.data() + n,
                     layout.colourMap.data() + 2 * n);
    }
    // Separate planes mean one pass per channel with one sample a pixel; interleaved storage means
    // a single pass with all of them. The loops below then serve both.
    const int planeCount = layout.planes ? layout.samples : 1;
    const int perPixel = layout.planes ? 1 : layout.samples;
    auto pack = [&](Bytes& out, int x0, int x1, int y, int plane) {
        // Samples of row y, pixels [x0, x1), packed at layout.bits (8, 16 or less).
        const std::size_t start = out.size();
        const std::size_t count = static_cast<std::size_t>(x1 - x0) * perPixel;
        // Appends one row rounded up to whole bytes. The new bytes are zero, which the OR for
        // small samples needs.
        out.resize(start + (count * layout.bits + 7) / 8);
        std::size_t i = 0;
        for (int x = x0; x < x1; ++x) {
            for (int s = 0; s < perPixel; ++s, ++i) {
                const unsigned v = layout.sample(x, y, layout.planes ? plane : s);
                if (layout.bits == 16) {
                    const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                    std::memcpy(&out[start + i * 2], &v16, 2);  // host order, as libtiff takes it
                } else if (layout.bits == 8) {
                    out[start + i] = static_cast<std::uint8_t>(v);
                } else {
                    const std::size_t bit = i * static_cast<std::size_t>(layout.bits);
                    // High bits first, as in EncodePng: with 4 bits, sample 3 starts at bit 12, so
                    // byte 1 with shift 0. Values must fit in `bits`.
                    out[start + bit / 8] |= static_cast<std::uint8_t>(
                        v << (8 - layout.bits - static_cast<int>(bit % 8)));
                }
            }
        }
    };
    if (layout.tileSide > 0) {
        // libtiff takes tile sides that are multiples of 16 and refuses others when writing.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileSide);
        for (int plane = 0; plane < planeCount; ++plane) {
            for (int ty = 0; ty < layout.height; ty += layout.tileSide) {
                for (int tx = 0; tx < layout.width; tx += layout.tileSide) {
                    Bytes tile;
                    for (int y = ty; y < ty + layout.tileSide; ++y) {
                        Bytes row;
                        // The samples packed here are thrown away. The call still asks `sample`
                        // for x up to tileSide - 1 on row 0, even beyond a narrower picture, so it
                        // must have an answer there.
                        pack(row, 0, layout.tileSide, 0, plane);  // size of one tile row
                        std::fill(row.begin(), row.end(), 0);
                        if (y < layout.height) {
                            Bytes part;
                            // Tiles at the right and bottom edges are stored in full, with zeros
                            // past the picture. For a width of 20 and tiles of 16, the second tile
                            // has 4 real pixels a row and 12 of padding.
                            pack(part, tx, std::min(layout.width, tx + layout.tileSide), y, plane);
                            std::copy(part.begin(), part.end(), row.begin());
                        }
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx),
                                  static_cast<std::uint32_t>(ty), 0,
                                  static_cast<std::uint16_t>(plane));
                }
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        for (int plane = 0; plane < planeCount; ++plane) {
            for (int y = 0; y < layout.height; ++y) {
                Bytes row;
                pack(row, 0, layout.width, y, plane);
                // Rows go in order, plane after plane: with a compressed strip libtiff can't go
                // back to an earlier row.
                TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint16_t>(plane));
            }
        }
    }
    // Closing writes the last strip and the directory, so the file is complete, and can be read
    // back, from here on.
    TIFFClose(tif);
    Bytes out = ReadWholeFile(name);
    std::filesystem::remove(name);
    return out;
}

// An 8-bit RGB or RGBA TIFF of a picture.
inline Bytes EncodeTiffRgba(const Rgba& picture, bool alpha, int compression = COMPRESSION_NONE) {
    TiffSpec layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.samples = alpha ? 4 : 3;
    // The fourth sample is tagged as unassociated alpha, meaning the colours are not premultiplied
    // by it, which matches the bytes of Rgba.
    layout.extra = alpha ? EXTRASAMPLE_UNASSALPHA : -1;
    layout.compression = compression;
    // A whole number of 8-row blocks, which JPEG compression asks of its strips.
    layout.rowsPerStrip = 16;
    layout.sample = [&picture](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
    return EncodeTiff(layout);
}

// ---------------------------------------------------------------------------
// HEIC and AVIF

inline Bytes EncodeHeif(const Rgba& picture, heif_compression_format format, bool alpha = false) {
    // x265, libheif's HEVC encoder, keeps blocks of every encoder it makes:
    // not the reader's to answer for.
    const SystemAllocationScope encoderBlocks;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, format, &encoder);
    // Lossy, so a decode comes back close to the picture but not equal to it.
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8);
    int stride = 0;
    std::uint8_t* rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The plane's rows may be padded, so they are found through the stride libheif
            // reports. Without alpha, the first three of the four source bytes are copied.
            std::memcpy(rows + y * stride + x * channels, picture.At(x, y),
                        static_cast<std::size_t>(channels));
        }
    }
    heif_image_handle* handle = nullptr;
    // Encoding adds the picture to the context; nothing reaches `out` until the context is written
    // below.
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    Bytes out;
    // The 1 is the version of the writer interface. libheif passes `&out` back as userdata, and
    // the callback appends what it is given.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                           auto* bytes = static_cast<Bytes*>(userdata);
                           const auto* p = static_cast<const std::uint8_t*>(data);
                           bytes->insert(bytes->end(), p, p + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

// libheif's own decode of the primary picture into interleaved RGBA.
inline Rgba DecodeHeifWithLibheif(const Bytes& file) {
    Rgba out;
    heif_context* context = heif_context_alloc();
    // The context reads straight from `file` without copying, so the bytes must outlive it; it is
    // freed before this function returns.
    heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image* image = nullptr;
    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (image) {
        int stride = 0;
        const std::uint8_t* rows =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        out.width = heif_image_get_width(image, heif_channel_interleaved);
        out.height = heif_image_get_height(image, heif_channel_interleaved);
        for (int y = 0; y < out.height; ++y) {
            // Copies width * 4 bytes of each row and skips any padding up to the stride, so the
            // result is packed like any other Rgba.
            out.pixels.insert(out.pixels.end(), rows + y * stride,
                              rows + y * stride + out.width * 4);
        }
        heif_image_release(image);
    }
    heif_image_handle_release(handle);
    heif_context_free(context);
    return out;
}

}  // namespace quellix::test
