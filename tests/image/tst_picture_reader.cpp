// The picture reader over files made by the libraries' own encoders: every
// kind and variant reads to the pixels expected (exactly for lossless kinds,
// GIF's first image as its screen shows it;
// JPEG, lossy WebP, HEIC and AVIF as their own library decodes the same
// file), upright for every orientation, with its alpha and ICC profile;
// damaged files are refused with their message and leave nothing allocated
// or printed; the kind is told by the bytes, not the name; sizes are judged
// from the header; progress, cancel and read errors go through the seams.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "seams/Allocation.h"
#include "support/AnimationMakers.h"
#include "support/BmpWriter.h"
#include "support/HeapInUse.h"
#include "support/IccProfiles.h"
#include "support/MessageRecorder.h"
#include "support/PictureEncoders.h"
#include "support/ReadGate.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

// Hands the bytes straight to the decoder, with no file and no read seam involved. Most pixel
// tests use this path and repeat a few cases through FromFile.
PictureRead FromMemory(const Bytes& file, const PictureReadOptions& options = {}) {
    return DecodePictureBytes(file, options);
}

PictureRead FromFile(const Bytes& file, const PictureReadOptions& options = {},
                     const std::string& name = "picture.bin") {
    // The directory object lives until the read has returned, so the file is there for the whole
    // read and goes with the directory afterwards.
    const TempDir dir;
    const fs::path path = dir.Write(name, file);
    return ReadPictureFile(path, CurrentPreadv(), options);
}

// Turns simulated allocation failures off when a test's scope ends, including when an assertion
// returns early. Without it the setting would carry over into the tests that run next.
struct AllocationFailureOff {
    ~AllocationFailureOff() { FailAllocationAfter(-1); }
};

// A profile libpng accepts: the header of a display profile in RGB (or
// grey) and one tag of noise (libpng refuses iCCP chunks under 92 bytes, and
// a header of zeros compresses below that).
Bytes IccProfile(bool grey = false) {
    // The 400 bytes are a 128-byte header, a tag count at 128, a single 12-byte tag entry at 132
    // and the tag's data from 144 on, which leaves 400 - 144 = 256 bytes of data.
    Bytes icc(400, 0);
    // ICC numbers are stored highest byte first: 400 is 0x190 and is written as 00 00 01 90.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, static_cast<std::uint32_t>(icc.size()));
    put32(128, 1);
    std::memcpy(&icc[132], "qllx", 4);
    // The tag entry's offset and length have to stay inside the profile, so both are tied to where
    // the noise starts and to the profile's size.
    put32(136, 144);
    put32(140, static_cast<std::uint32_t>(icc.size() - 144));
    // A generator with a fixed start, so each run makes the same profile. The top byte of the
    // state is used because the low bits of such a generator repeat after short periods.
    std::uint32_t noise = 7;
    for (std::size_t i = 144; i < icc.size(); ++i) {
        noise = noise * 1103515245 + 12345;
        icc[i] = static_cast<std::uint8_t>(noise >> 24);
    }
    put32(8, 0x02100000);
    std::memcpy(&icc[12], "mntr", 4);
    // Colour spaces are four characters long in a profile, hence the space after RGB.
    std::memcpy(&icc[16], grey ? "GRAY" : "RGB ", 4);
    std::memcpy(&icc[20], "XYZ ", 4);
    // The signature that ICC profiles carry at byte 36, by which a reader recognises one.
    std::memcpy(&icc[36], "acsp", 4);
    put32(68, 0x0000F6D6);  // the D50 white point
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    std::memcpy(&icc[80], "qllx", 4);
    return icc;
}

// ---------------------------------------------------------------------------
// Telling the kind.

TEST(SniffPictureKind, TellsEachKindByItsFirstBytesAndNothingElse) {
    struct Case {
        const char* name;
        Bytes head;
        std::optional<PictureKind> kind;
    };
    // Takes a string_view so that the table can give an explicit length where a head contains zero
    // bytes. A plain literal would end at its first zero.
    auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // Real signatures stand next to near misses: a PNG signature cut after four bytes, a JPEG
    // start without a following marker, a RIFF container that holds sound, and a GIF version that
    // does not exist. A check of just the first few bytes would take some of these for pictures.
    const Case cases[] = {
        {"bmp", text(std::string_view("BM\x36\0\0\0", 6)), PictureKind::Bmp},
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, PictureKind::Png},
        {"png_signature_cut", {0x89, 'P', 'N', 'G'}, std::nullopt},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::Jpeg},
        {"jpeg_without_marker", {0xFF, 0xD8, 0x00}, std::nullopt},
        {"webp", text(std::string_view("RIFF\x10\0\0\0WEBPVP8L", 16)), PictureKind::Webp},
        {"riff_wave", text(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), std::nullopt},
        {"tiff_little_endian", text(std::string_view("II*\0\x08\0\0\0", 8)), PictureKind::Tiff},
        {"tiff_big_endian", text(std::string_view("MM\0*\0\0\0\x08", 8)), PictureKind::Tiff},
        {"bigtiff", text(std::string_view("II+\0\x08\0\0\0", 8)), PictureKind::Tiff},
        // Not read here (see image/PictureReader.h).
        {"heic",
         text(std::string_view("\0\0\0\x18"
                               "ftypheic\0\0\0\0mif1heic",
                               24)),
         std::nullopt},
        {"mp4_video",
         text(std::string_view("\0\0\0\x18"
                               "ftypisom\0\0\0\0isomavc1",
                               24)),
         std::nullopt},
        {"gif89a", text("GIF89a"), PictureKind::Gif},
        {"gif87a", text("GIF87a\x01"), PictureKind::Gif},
        {"gif_of_no_version", text("GIF88a"), std::nullopt},
        {"text", text("Pictures to keep"), std::nullopt},
        {"one_byte", {'B'}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SniffPictureKind(c.head), c.kind);
    }
}

// ---------------------------------------------------------------------------
// Every kind and variant, to its pixels.

struct PixelCase {
    // Becomes part of the test's name, where gtest allows only letters, digits and underscores.
    std::string name;
    Bytes file;
    Rgba expected;  // top row first
    PictureKind kind;
    // Whether the reader should report the picture as having no transparency. It is stated by hand
    // for each case rather than worked out from the expected pixels.
    bool opaque = true;
    // Set for cases whose expected pixels come from a library's decoding of the same file, because
    // the source picture does not survive the coding exactly.
    bool lossy = false;
};
// gtest calls this to print a parameter. The name alone keeps the file's bytes out of failure
// messages.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// What a PNG's stored samples mean as 8-bit RGBA, from the format's rules:
// low bit depths scaled to 0..255, 16-bit samples rounded to 8 bits,
// palettes looked up, tRNS making its entries or its key colour transparent.
Rgba PngMeaning(const PngLayout& layout) {
    Rgba out{layout.width, layout.height,
             Bytes(static_cast<std::size_t>(layout.width) * layout.height * 4)};
    // The largest sample of the bit depth: 1 for one bit, 3 for two, 65535 for sixteen.
    const unsigned most = (1u << layout.depth) - 1;
    // Two-bit samples 0 to 3 become 0, 85, 170 and 255; for 1, 2, 4 and 8 bits the division leaves
    // no remainder. Sixteen-bit samples do leave one and are rounded: 0x00FF is 0.99 of a level
    // and becomes 1.
    auto scale = [&](unsigned v) {
        if (layout.depth == 16) return static_cast<unsigned>(std::lround(v * 255.0 / 65535.0));
        return v * 255 / most;
    };
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            std::uint8_t* p = out.At(x, y);
            auto s = [&](int c) { return layout.sample(x, y, c); };
            unsigned r = 0, g = 0, b = 0, a = 255;
            switch (layout.colourType) {
                case PNG_COLOR_TYPE_PALETTE: {
                    // A palette sample is an index, so it is looked up without scaling.
                    const png_color& entry = layout.palette[s(0)];
                    r = entry.red;
                    g = entry.green;
                    b = entry.blue;
                    // The transparency list may be shorter than the palette, and entries past its
                    // end are opaque, which the starting value of a provides.
                    if (s(0) < layout.paletteAlpha.size()) a = layout.paletteAlpha[s(0)];
                    break;
                }
                case PNG_COLOR_TYPE_GRAY:
                    r = g = b = scale(s(0));
                    // The key is compared with the sample as stored, before scaling. At 16 bits
                    // several stored values share one 8-bit level, and comparing after scaling
                    // would clear neighbours of the key too.
                    if (layout.keyColour && s(0) == layout.keyColour->gray) a = 0;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    r = g = b = scale(s(0));
                    a = scale(s(1));
                    break;
                case PNG_COLOR_TYPE_RGB:
                    r = scale(s(0));
                    g = scale(s(1));
                    b = scale(s(2));
                    // Each of the three samples has to match; a pixel that shares one or two of
                    // them with the key stays opaque.
                    if (layout.keyColour && s(0) == layout.keyColour->red &&
                        s(1) == layout.keyColour->green && s(2) == layout.keyColour->blue) {
                        a = 0;
                    }
                    break;
                default:
                    r = scale(s(0));
                    g = scale(s(1));
                    b = scale(s(2));
                    a = scale(s(3));
            }
            p[0] = static_cast<std::uint8_t>(r);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(b);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// Samples that fill each bit depth; 16-bit ones with every low byte, so that
// a reader dropping the low byte instead of rounding shows.
unsigned PngSample(int depth, int x, int y, int c) {
    // The first sample, at x, y and c of 0, is 0x00FF, which rounds to 1 but would become 0 if its
    // low byte were dropped.
    if (depth == 16)
        return static_cast<unsigned>((x * 7919 + y * 104729 + c * 31337 + 0xFF) & 0xFFFF);
    // The remainder keeps the sample within its depth: at 4 bits x = 4 gives 20 % 16 = 4.
    return static_cast<unsigned>((x * 5 + y * 3 + c * 7) % (1 << depth));
}

std::vector<PixelCase> PngCases() {
    std::vector<PixelCase> cases;
    // The file and its expected pixels are both made from the same layout, so they share one
    // source of samples and cannot drift apart. A layout without a sampler gets the general one
    // for its depth.
    auto add = [&](std::string name, PngLayout layout, bool opaque) {
        if (!layout.sample) {
            // The depth is copied out for the lambda, which then needs nothing from the layout it
            // is stored in.
            const int depth = layout.depth;
            layout.sample = [depth](int x, int y, int c) { return PngSample(depth, x, y, c); };
        }
        cases.push_back(
            {"png_" + name, EncodePng(layout), PngMeaning(layout), PictureKind::Png, opaque});
    };
    // A width of 13 makes rows end inside a byte at the low depths: 13, 26 and 52 bits at 1, 2 and
    // 4 bits a pixel. Reading the row's padding bits as pixels would show.
    auto base = [](int type, int depth) {
        PngLayout layout;
        layout.width = 13;
        layout.height = 7;
        layout.colourType = type;
        layout.depth = depth;
        return layout;
    };
    for (const int depth : {1, 2, 4, 8, 16}) {
        add("grey_" + std::to_string(depth), base(PNG_COLOR_TYPE_GRAY, depth), true);
    }
    // PNG allows grey with alpha, RGB and RGBA only at 8 and 16 bits, so the low depths are left
    // to grey and palettes.
    for (const int depth : {8, 16}) {
        add("grey_alpha_" + std::to_string(depth), base(PNG_COLOR_TYPE_GRAY_ALPHA, depth), false);
        add("rgb_" + std::to_string(depth), base(PNG_COLOR_TYPE_RGB, depth), true);
        add("rgba_" + std::to_string(depth), base(PNG_COLOR_TYPE_RGB_ALPHA, depth), false);
    }
    for (const int depth : {1, 2, 4, 8}) {
        PngLayout layout = base(PNG_COLOR_TYPE_PALETTE, depth);
        // Gives 2, 4, 16 and 200 entries. At 8 bits the palette is thus shorter than the 256
        // values an index can take.
        const int entries = std::min(1 << depth, 200);
        for (int i = 0; i < entries; ++i) {
            layout.palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                                      static_cast<png_byte>(i * 11)});
        }
        // Replaces the general sampler, whose values at 8 bits could pass the 200 entries; the
        // remainder keeps each index inside the palette.
        layout.sample = [entries](int x, int y, int) {
            return static_cast<unsigned>((x + y * 3) % entries);
        };
        add("palette_" + std::to_string(depth), layout, true);
        // Entry 0 is clear, entry 1 half transparent and the entries after them, having no alpha
        // of their own, opaque.
        layout.paletteAlpha = {0, 128};
        add("palette_" + std::to_string(depth) + "_trns", layout, false);
    }
    {
        PngLayout layout = base(PNG_COLOR_TYPE_GRAY, 8);
        // The last member is the grey key. The general sampler reaches it at pixel (2, 0), where 2
        // * 5 = 10, so the picture does contain a transparent pixel.
        layout.keyColour = png_color_16{0, 0, 0, 0, 10};
        add("grey_8_trns_key", layout, false);
        layout = base(PNG_COLOR_TYPE_RGB, 16);
        // Pixels take one of three colours in turn. Where (x + y) % 3 is 1 the samples are 1000,
        // 1001 and 1002, exactly the key below, so about a third of the picture is clear.
        layout.sample = [](int x, int y, int c) {
            return static_cast<unsigned>(((x + y) % 3) * 1000 + c);
        };
        layout.keyColour = png_color_16{0, 1000, 1001, 1002, 0};
        add("rgb_16_trns_key", layout, false);
    }
    {
        PngLayout layout = base(PNG_COLOR_TYPE_RGB_ALPHA, 8);
        layout.interlaced = true;
        add("rgba_8_interlaced", layout, false);
        layout = base(PNG_COLOR_TYPE_GRAY, 2);
        layout.interlaced = true;
        add("grey_2_interlaced", layout, true);
        layout = base(PNG_COLOR_TYPE_RGB, 16);
        // With a single pixel, only the first of the seven interlace passes holds anything, and a
        // reader has to get through the empty ones.
        layout.width = 1;
        layout.height = 1;
        layout.interlaced = true;
        add("rgb_16_interlaced_1x1", layout, true);
        layout = base(PNG_COLOR_TYPE_PALETTE, 4);
        for (int i = 0; i < 16; ++i) {
            layout.palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(i), 7});
        }
        // Four alphas for 16 entries: the remaining twelve are opaque, now with rows that arrive
        // in interlaced order.
        layout.paletteAlpha = {0, 99, 255, 3};
        layout.interlaced = true;
        add("palette_4_trns_interlaced", layout, false);
    }
    return cases;
}

std::vector<PixelCase> JpegCases() {
    std::vector<PixelCase> cases;
    // Sides of 17 and 9 are each one past a multiple of 8, so the last column and row of blocks
    // are mostly filler that must not reach the picture.
    const Rgba picture = PatternRgba(17, 9);
    auto add = [&](std::string name, const JpegOptions& options) {
        // Encoded once and used twice, as the file to read and as libjpeg's input for the expected
        // pixels. Comparing with the source picture would fail because the coding loses detail.
        const Bytes file = EncodeJpeg(picture, options);
        cases.push_back(
            {"jpeg_" + name, file, DecodeJpegWithLibjpeg(file), PictureKind::Jpeg, true, true});
    };
    add("baseline", {});
    add("baseline_quality_100", JpegOptions().Quality(100));
    add("progressive", JpegOptions().Progressive());
    add("grey", JpegOptions().Colours(JCS_GRAYSCALE));
    add("grey_progressive", JpegOptions().Progressive().Colours(JCS_GRAYSCALE));
    add("cmyk_adobe", JpegOptions().Colours(JCS_CMYK));
    add("ycck_adobe", JpegOptions().Colours(JCS_YCCK));
    return cases;
}

std::vector<PixelCase> WebpCases() {
    const Rgba opaque = PatternRgba(19, 11);
    const Rgba alpha = PatternRgba(19, 11, true);
    std::vector<PixelCase> cases = {
        {"webp_lossless", EncodeWebp(opaque, true), opaque, PictureKind::Webp, true, false},
        {"webp_lossless_alpha", EncodeWebp(alpha, true), alpha, PictureKind::Webp, false, false},
    };
    // Lossy files are compared with libwebp's own decoding of the same bytes, with and without an
    // alpha plane. Only the lossless cases above can expect the source picture itself.
    for (const bool withAlpha : {false, true}) {
        const Bytes file = EncodeWebp(withAlpha ? alpha : opaque, false);
        cases.push_back({withAlpha ? "webp_lossy_alpha" : "webp_lossy", file,
                         DecodeWebpWithLibwebp(file), PictureKind::Webp, !withAlpha, true});
    }
    // The first frame, as a viewer shows it: the second one differs everywhere.
    cases.push_back({"webp_animated_first_frame",
                     EncodeWebpAnimation({alpha, PatternRgba(19, 11, true, 99)}, true), alpha,
                     PictureKind::Webp, false, false});
    return cases;
}

// What TIFF samples mean as 8-bit RGBA: 16-bit samples rounded, associated
// (premultiplied) alpha divided out at the samples' own precision.
Rgba TiffMeaning(const TiffSpec& layout) {
    Rgba out{layout.width, layout.height,
             Bytes(static_cast<std::size_t>(layout.width) * layout.height * 4)};
    // Only 8 and 16 bits are told apart here. The 4-bit case in TiffCases works out its expected
    // pixels itself.
    const double most = layout.bits == 16 ? 65535.0 : 255.0;
    const int colours = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // A sample beyond the colours is taken as alpha: the fourth after RGB, the second after grey.
    const bool alpha = layout.samples > colours;
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            // Without an alpha sample the largest value stands in, which comes out as 255 below.
            const double a = alpha ? layout.sample(x, y, colours) : most;
            for (int c = 0; c < 3; ++c) {
                const double v = layout.sample(x, y, colours == 3 ? c : 0);
                // Premultiplied colours are divided by their alpha: at 8 bits 50 over an alpha of
                // 100 is 0.5 and rounds to 128. An alpha of 0 has no colour to recover and gives 0
                // instead of a division by zero, and the result is capped at 1.
                const double straight = layout.extra == EXTRASAMPLE_ASSOCALPHA
                                            ? (a == 0 ? 0 : std::min(1.0, v / a))
                                            : v / most;
                out.At(x, y)[c] = static_cast<std::uint8_t>(std::lround(straight * 255));
            }
            out.At(x, y)[3] = static_cast<std::uint8_t>(std::lround(a / most * 255));
        }
    }
    return out;
}

std::vector<PixelCase> TiffCases() {
    std::vector<PixelCase> cases;
    auto base = [](int bits, int samples, int photometric) {
        TiffSpec layout;
        layout.width = 11;
        layout.height = 7;
        layout.bits = bits;
        layout.samples = samples;
        layout.photometric = photometric;
        const unsigned most = bits == 16 ? 65535 : 255;
        const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        // The sample after the colours follows a formula of its own, so alpha varies independently
        // of them. The arithmetic is unsigned and wraps, and the remainder by most + 1, 256 or
        // 65536, brings it into range.
        layout.sample = [most, colours](int x, int y, int c) {
            const unsigned alpha = (x * 9973u + y * 31u * 257u) % (most + 1);
            if (c == colours) return alpha;
            return (x * 7919u + y * 104729u + c * 31337u + 0xFFu) % (most + 1);
        };
        return layout;
    };
    auto add = [&](std::string name, const TiffSpec& layout, bool opaque) {
        cases.push_back(
            {"tiff_" + name, EncodeTiff(layout), TiffMeaning(layout), PictureKind::Tiff, opaque});
    };
    for (const auto& [name, compression] :
         std::vector<std::pair<std::string, int>>{{"none", COMPRESSION_NONE},
                                                  {"lzw", COMPRESSION_LZW},
                                                  {"deflate", COMPRESSION_ADOBE_DEFLATE},
                                                  {"packbits", COMPRESSION_PACKBITS}}) {
        // Compression must not change a pixel, so these cases differ in nothing but the coder and
        // expect the same picture.
        TiffSpec layout = base(8, 3, PHOTOMETRIC_RGB);
        layout.compression = compression;
        add("rgb_8_" + name, layout, true);
    }
    for (const int bits : {8, 16}) {
        const std::string b = std::to_string(bits);
        add("rgb_" + b, base(bits, 3, PHOTOMETRIC_RGB), true);
        add("grey_" + b, base(bits, 1, PHOTOMETRIC_MINISBLACK), true);
        TiffSpec layout = base(bits, 4, PHOTOMETRIC_RGB);
        layout.extra = EXTRASAMPLE_UNASSALPHA;
        add("rgba_" + b + "_straight", layout, false);
        layout.compression = COMPRESSION_LZW;
        // Stores each channel in a plane of its own, so the reader has to weave four separately
        // compressed planes back into pixels.
        layout.planes = true;
        add("rgba_" + b + "_straight_planes_lzw", layout, false);
        // Premultiplied: every colour sample at most its alpha.
        layout = base(bits, 4, PHOTOMETRIC_RGB);
        layout.extra = EXTRASAMPLE_ASSOCALPHA;
        // Copied before layout.sample is replaced. The new sampler calls this copy; going through
        // layout.sample it would call itself without end.
        const auto straight = layout.sample;
        layout.sample = [straight](int x, int y, int c) {
            const unsigned a = straight(x, y, 3);
            // Taking the remainder by a + 1 keeps a colour at or below its alpha: 250 with an
            // alpha of 99 becomes 250 % 100 = 50. With an alpha of 0 it is a remainder by 1, which
            // is 0, so nothing is divided by zero.
            return c == 3 ? a : straight(x, y, c) % (a + 1);
        };
        add("rgba_" + b + "_premultiplied", layout, false);
        layout = base(bits, 2, PHOTOMETRIC_MINISBLACK);
        layout.extra = EXTRASAMPLE_UNASSALPHA;
        add("grey_alpha_" + b, layout, false);
    }
    {
        TiffSpec layout = base(8, 3, PHOTOMETRIC_RGB);
        layout.compression = COMPRESSION_ADOBE_DEFLATE;
        layout.planes = true;
        // As many rows in a strip as the picture has, so each plane is one single strip.
        layout.rowsPerStrip = 7;
        add("rgb_8_planes_deflate_one_strip", layout, true);
    }
    // Through libtiff's RGBA reader: tiles, a palette, 4-bit grey.
    {
        TiffSpec layout = base(8, 3, PHOTOMETRIC_RGB);
        // The tile is larger than the 11 x 7 picture, so the file has one tile whose right and
        // lower parts lie outside the picture and must be left off.
        layout.tileSide = 16;
        add("rgb_8_tiled", layout, true);
        layout = base(4, 1, PHOTOMETRIC_MINISBLACK);
        layout.sample = [](int x, int y, int) {
            return static_cast<unsigned>((x * 5 + y * 3) % 16);
        };
        // The expected pixels start empty and are filled in below, as TiffMeaning would scale
        // 4-bit samples as if they went up to 255.
        cases.push_back({"tiff_grey_4", EncodeTiff(layout), {}, PictureKind::Tiff, true});
        // Refers into the vector, so it is valid only until another case is added. The loop
        // finishes with it before that happens.
        Rgba& grey = cases.back().expected;
        grey = Rgba{11, 7, Bytes(11 * 7 * 4)};
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 11; ++x) {
                // From 0..15 to 0..255, a factor of 17 without remainder: 5 becomes 85.
                const auto v = static_cast<std::uint8_t>(layout.sample(x, y, 0) * 255 / 15);
                std::uint8_t* p = grey.At(x, y);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
        // A TIFF colour map lists 256 reds, then 256 greens, then 256 blues, so the channel is the
        // outer loop. Multiplying by 257 repeats the byte in both halves, 0xAB becoming 0xABAB,
        // and such entries give the same level whether rounded or cut.
        layout = base(8, 1, PHOTOMETRIC_PALETTE);
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 256; ++i) {
                layout.colourMap.push_back(
                    static_cast<std::uint16_t>(((i * (channel + 3)) & 0xFF) * 257));
            }
        }
        // Works the expected pixels out from the map it is given, so it can be called again once
        // the map has changed. The index of channel c is c * 256 plus the sample, which follows
        // the map's layout.
        auto addPalette = [&](const std::string& name, const TiffSpec& palette) {
            cases.push_back({name, EncodeTiff(palette), {}, PictureKind::Tiff, true});
            Rgba& looked = cases.back().expected;
            looked = Rgba{11, 7, Bytes(11 * 7 * 4)};
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 11; ++x) {
                    const unsigned index = palette.sample(x, y, 0);
                    for (int c = 0; c < 3; ++c) {
                        // Rounded as every 16-bit sample is.
                        looked.At(x, y)[c] = static_cast<std::uint8_t>(std::lround(
                            palette.colourMap[static_cast<std::size_t>(c * 256) + index] * 255.0 /
                            65535.0));
                    }
                    looked.At(x, y)[3] = 255;
                }
            }
        };
        addPalette("tiff_palette_8", layout);
        // Entries between the multiples of 257, where dropping the low byte is one level off.
        for (std::size_t i = 0; i < layout.colourMap.size(); ++i) {
            // The first entry is 200, which is 0.78 of a level and rounds to 1, while its high
            // byte alone would say 0.
            layout.colourMap[i] = static_cast<std::uint16_t>((i * 2311 + 200) % 65536);
        }
        addPalette("tiff_palette_8_between_levels", layout);
    }
    return cases;
}

// GIF's first image on its screen, as a viewer first shows it, from the
// colour indices the file was made with.
std::vector<PixelCase> GifCases() {
    std::vector<PixelCase> cases;
    auto add = [&](std::string name, const GifPlan& plan, bool opaque) {
        cases.push_back(
            {"gif_" + name, MakeGif(plan), GifFirstFrame(plan), PictureKind::Gif, opaque});
    };
    // Fills in what most cases share: a global map of 16 colours and a pattern that stays within
    // it. A frame whose width is 0 is stretched over the whole screen; one with a size of its own
    // is kept as given.
    auto screen = [](int width, int height, GifImagePlan frame) {
        GifPlan plan;
        plan.width = width;
        plan.height = height;
        plan.globalMap = GifColours(16);
        if (frame.width == 0) {
            frame.width = width;
            frame.height = height;
        }
        frame.index = [](int x, int y) { return (x * 3 + y * 5) % 16; };
        plan.frames = {frame};
        return plan;
    };
    add("whole_screen", screen(13, 7, {}), true);
    {
        GifImagePlan frame;
        // The pattern reaches index 4 at, for example, column 0 of row 4, where 20 % 16 = 4, so
        // the transparent index is really used.
        frame.transparent = 4;
        add("transparent_index", screen(13, 7, frame), false);
    }
    {
        // 13 rows: every one of the four passes has some.
        GifImagePlan frame;
        frame.interlaced = true;
        add("interlaced", screen(11, 13, frame), true);
        // The frame now covers columns 3 to 7 and rows 2 to 10 of an 11 x 13 screen. Interlaced
        // rows have to be placed relative to the frame's top, not the screen's.
        frame.left = 3;
        frame.top = 2;
        frame.width = 5;
        frame.height = 9;
        frame.transparent = 1;
        add("interlaced_at_an_offset", screen(11, 13, frame), false);
    }
    {
        GifImagePlan frame;
        frame.left = 4;
        frame.top = 3;
        frame.width = 6;
        frame.height = 2;
        // Parts of the screen that no image covers are clear, so the picture is not opaque
        // although its frame uses no transparent index.
        add("smaller_than_the_screen_at_an_offset", screen(13, 7, frame), false);
        // A 30 x 20 frame at (9, 5) on a 13 x 7 screen shows just its first four columns and two
        // rows. The rest must be decoded to keep the data in step, but never stored.
        frame.left = 9;
        frame.top = 5;
        frame.width = 30;
        frame.height = 20;
        add("past_the_screens_edges", screen(13, 7, frame), false);
    }
    {
        GifImagePlan frame;
        // A frame's own map takes the place of the global one, which is still in the file with
        // other colours.
        frame.localMap = GifColours(16, 100);
        add("local_colour_map", screen(13, 7, frame), true);
        // Coded with 16 colours, its map then cut to 4: giflib writes no
        // index past its map.
        GifPlan plan = screen(13, 7, {});
        Bytes file = MakeGif(plan);
        // The low three bits n of this byte give a map of 2 to the power n + 1 colours, so 16
        // becomes 4 by changing n from 3 to 1. The header and screen descriptor take 13 bytes, so
        // the erased range, bytes 25 to 60, is the map's last twelve entries.
        file[10] = static_cast<std::uint8_t>((file[10] & ~7) | 1);
        file.erase(file.begin() + 13 + 4 * 3, file.begin() + 13 + 16 * 3);
        // The plan is cut in the same way, so the expected picture is worked out with four colours
        // while the coded indices still run up to 15.
        plan.globalMap.resize(4);
        cases.push_back({"gif_index_past_the_colour_map_black", file, GifFirstFrame(plan),
                         PictureKind::Gif, true});
    }
    {
        GifPlan plan = screen(13, 7, {});
        // The second frame has a pattern of its own, so a reader that played on and returned a
        // later frame would give different pixels.
        GifImagePlan second = plan.frames[0];
        second.index = [](int x, int) { return x % 3; };
        plan.frames.push_back(second);
        plan.loops = 0;
        add("animated_first_frame", plan, true);
    }
    return cases;
}

// Sound HEIC and AVIF files, as libheif makes them.
std::vector<std::pair<const char*, Bytes>> HeifFiles() {
    // The two codings are both tried, and AVIF again with an alpha plane, so a refusal cannot
    // depend on just one brand of the container.
    const Rgba picture = PatternRgba(24, 16);
    return {{"heic", EncodeHeif(picture, heif_compression_HEVC)},
            {"avif", EncodeHeif(picture, heif_compression_AV1)},
            {"avif_alpha", EncodeHeif(PatternRgba(24, 16, true), heif_compression_AV1, true)}};
}

std::vector<PixelCase> PixelCases() {
    std::vector<PixelCase> all;
    // The tables are joined into one list, which feeds the parameterised tests and also the test
    // that reads on many threads.
    for (auto make : {PngCases, JpegCases, WebpCases, TiffCases, GifCases}) {
        std::vector<PixelCase> some = make();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// Checks the flags first and asserts the size before comparing pixels. An assertion here returns
// from this helper alone, not from the test that called it.
void ExpectPicture(const PictureRead& read, const PixelCase& c) {
    ASSERT_TRUE(read.Loaded()) << read.message;
    const Picture& picture = read.picture;
    EXPECT_EQ(picture.layout, PixelLayout::Rgba32);
    EXPECT_EQ(picture.kind, c.kind);
    EXPECT_EQ(picture.opaque, c.opaque);
    EXPECT_EQ(picture.lossy, c.lossy);
    // None of the tabled files carries a profile, so an entry here would have been made up by the
    // reader.
    EXPECT_TRUE(picture.iccProfile.empty());
    ASSERT_EQ(picture.width, c.expected.width);
    ASSERT_EQ(picture.height, c.expected.height);
    // The picture holds its rows from the bottom up; TopDown turns them into the order in which
    // the expected pixels are kept.
    EXPECT_TRUE(TopDown(picture) == c.expected);
}

// Each tabled file runs through two tests, once decoded from memory and once read from disk, so a
// fault in the reads can be told from one in the decoding.
class PictureKinds : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PictureKinds, ReadFromMemoryToTheirPixels) {
    ExpectPicture(FromMemory(GetParam().file), GetParam());
}
TEST_P(PictureKinds, ReadFromAFileToTheirPixels) {
    ExpectPicture(FromFile(GetParam().file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, PictureKinds, ::testing::ValuesIn(PixelCases()),
                         [](const auto& row) { return row.param.name; });

// Debian 12's libheif allocates gigabytes for some small damaged HEIC files
// and dav1d leaks on damaged AVIF (both found by fuzz_picture): such files
// are refused as kinds not read here, sound ones too.
TEST(NotRead, HeicAndAvifFilesAreRefusedAsKindsNotReadHere) {
    for (const auto& [name, file] : HeifFiles()) {
        SCOPED_TRACE(name);
        // Both ways in must give the same refusal, the one an unrecognised file gets, even though
        // these files are sound.
        EXPECT_EQ(FromMemory(file).message, kPictureUnknownKindMessage);
        EXPECT_EQ(FromFile(file).message, kPictureUnknownKindMessage);
    }
}

TEST(PngSamples, SixteenBitsAreRoundedToEightNotTruncated) {
    // v / 257 rounded; dropping the low byte (v / 256) gives 0, 255, 128, 127.
    const std::vector<unsigned> values = {0x00FF, 0xFF00, 0x8080, 0x7FFF};
    PngLayout layout;
    layout.width = static_cast<int>(values.size());
    layout.height = 1;
    layout.colourType = PNG_COLOR_TYPE_GRAY;
    layout.depth = 16;
    layout.sample = [&](int x, int, int) { return values[static_cast<std::size_t>(x)]; };
    const PictureRead read = FromMemory(EncodePng(layout));
    ASSERT_TRUE(read.Loaded()) << read.message;
    // The picture has one row, and RGBA pixels are four bytes apart, so bytes 0, 4, 8 and 12 are
    // the red values of the four samples. The rounded quotients by 257 are 1, 254, 128 and 127.
    const std::uint8_t* row = read.picture.Row(0);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[4], 254);
    EXPECT_EQ(row[8], 128);
    EXPECT_EQ(row[12], 127);
}

// ---------------------------------------------------------------------------
// Orientation: every EXIF value gives the upright picture.

// The picture a camera stores for an upright scene and orientation value:
// the turn that the value tells a viewer to make, undone.
Rgba Transform(const Rgba& in, const std::function<void(int x, int y, int& X, int& Y)>& to,
               int width, int height) {
    // Copies each pixel to the place that `to` names. That mapping has to send different pixels to
    // different places inside the new width and height, since nothing here checks the range.
    Rgba out{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int X = 0;
            int Y = 0;
            to(x, y, X, Y);
            std::memcpy(out.At(X, Y), in.At(x, y), 4);
        }
    }
    return out;
}
Rgba MirrorLeftRight(const Rgba& p) {
    return Transform(
        p, [&](int x, int y, int& X, int& Y) { X = p.width - 1 - x, Y = y; }, p.width, p.height);
}
Rgba TurnClockwise(const Rgba& p) {
    // Width and height change places. In a picture 5 wide and 3 high the top left pixel goes to
    // (2, 0), the top right corner of one 3 wide and 5 high.
    return Transform(
        p, [&](int x, int y, int& X, int& Y) { X = p.height - 1 - y, Y = x; }, p.height, p.width);
}
// Three quarter turns one way equal one the other way, so there is a single mapping to get right.
Rgba TurnAnticlockwise(const Rgba& p) { return TurnClockwise(TurnClockwise(TurnClockwise(p))); }

// What a viewer does to the stored picture for each value, as EXIF words it.
Rgba Shown(const Rgba& stored, int orientation) {
    switch (orientation) {
        case 2:
            return MirrorLeftRight(stored);
        case 3:
            return TurnClockwise(TurnClockwise(stored));
        case 4:
            // A half turn followed by a left-right mirror leaves columns where they were and swaps
            // top and bottom.
            return MirrorLeftRight(TurnClockwise(TurnClockwise(stored)));
        case 5:
            // This pair swaps x and y, a mirror along the main diagonal: mirroring sends x to
            // width - 1 - x, and the anticlockwise turn undoes that while making it the row.
            return TurnAnticlockwise(MirrorLeftRight(stored));
        case 6:
            return TurnClockwise(stored);
        case 7:
            return TurnClockwise(MirrorLeftRight(stored));
        case 8:
            return TurnAnticlockwise(stored);
        default:
            return stored;
    }
}
// Its inverse: what the camera stored.
Rgba Stored(const Rgba& upright, int orientation) {
    // Only the quarter turns 6 and 8 need the opposite turn. Mirrors and half turns, applied
    // twice, give the starting picture back.
    switch (orientation) {
        case 5:
        case 7:
        case 2:
        case 3:
        case 4:
            return Shown(upright, orientation);  // their own inverses
        case 6:
            return TurnAnticlockwise(upright);
        case 8:
            return TurnClockwise(upright);
        default:
            return upright;
    }
}

TEST(Orientation, EveryExifValueReadsUpright) {
    // Sides of 5 and 3 differ, so a missed exchange of width and height shows in the size as well
    // as in the pixels.
    const Rgba upright = PatternRgba(5, 3, true);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Rgba stored = Stored(upright, orientation);
        // Tests the helpers before the reader: if Stored did not undo Shown, the comparison
        // further down would blame the reader for it.
        ASSERT_TRUE(Shown(stored, orientation) == upright);
        for (const bool after : {false, true}) {
            SCOPED_TRACE(after ? "eXIf after the pixels" : "eXIf before the pixels");
            PngLayout layout;
            layout.width = stored.width;
            layout.height = stored.height;
            layout.exif = ExifBlock(orientation, false, orientation % 2 == 0);
            // The record may come after the pixel data, so the reader cannot settle the
            // orientation before it has read past the pixels.
            layout.exifAfterPixels = after;
            // Refers to the stored picture of this pass, which outlives the encoding below. The
            // sampler hands out all four channels, alpha included.
            layout.sample = [&](int x, int y, int c) { return unsigned{stored.At(x, y)[c]}; };
            const PictureRead read = FromMemory(EncodePng(layout));
            ASSERT_TRUE(read.Loaded()) << read.message;
            EXPECT_TRUE(TopDown(read.picture) == upright);
        }
    }
}

TEST(Orientation, EachKindTakesItsOwnRecordOfIt) {
    const Rgba upright = PatternRgba(6, 4, true);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Rgba stored = Stored(upright, orientation);
        {
            // The picture is coded without loss, so after turning it must equal the upright one
            // exactly.
            const Bytes file =
                WebpWithChunks(EncodeWebp(stored, true), {}, ExifBlock(orientation, false));
            const PictureRead read = FromMemory(file);
            ASSERT_TRUE(read.Loaded()) << read.message;
            EXPECT_TRUE(TopDown(read.picture) == upright) << "WebP EXIF chunk";
        }
        {
            // Alpha is declared as not premultiplied, so the samples come back as they were
            // written and can be compared exactly.
            TiffSpec layout;
            layout.width = stored.width;
            layout.height = stored.height;
            layout.samples = 4;
            layout.extra = EXTRASAMPLE_UNASSALPHA;
            layout.orientation = orientation;
            layout.sample = [&](int x, int y, int c) { return unsigned{stored.At(x, y)[c]}; };
            const PictureRead read = FromMemory(EncodeTiff(layout));
            ASSERT_TRUE(read.Loaded()) << read.message;
            EXPECT_TRUE(TopDown(read.picture) == upright) << "TIFF Orientation tag";
            // The same through libtiff's RGBA reader (tiles).
            layout.tileSide = 16;
            const PictureRead tiled = FromMemory(EncodeTiff(layout));
            ASSERT_TRUE(tiled.Loaded()) << tiled.message;
            // For the tiled file only the sides are compared, which shows whether orientations 5
            // to 8 exchanged them.
            const Rgba opaque = TopDown(tiled.picture);
            EXPECT_EQ(opaque.width, upright.width);
            EXPECT_EQ(opaque.height, upright.height);
        }
        {
            const Bytes file =
                EncodeJpeg(stored, JpegOptions().Quality(95).App1(ExifBlock(orientation, true)));
            const PictureRead read = FromMemory(file);
            ASSERT_TRUE(read.Loaded()) << read.message;
            // JPEG changes the pixels, so the expected picture is libjpeg's decoding of this very
            // file, turned as the orientation says, instead of the upright source.
            EXPECT_TRUE(TopDown(read.picture) == Shown(DecodeJpegWithLibjpeg(file), orientation))
                << "JPEG APP1";
        }
    }
}

// ---------------------------------------------------------------------------
// Colour profiles: one rule for every kind.

TEST(ColourProfile, AProfileOfThePicturesPixelsIsKeptAsTheFileHeldIt) {
    const Rgba picture = PatternRgba(8, 5, true);
    const Bytes icc = RgbProfile();
    // Past one JPEG segment: split into several and joined again.
    const Bytes big = RgbProfile(20000);
    // The length field of a JPEG segment has 16 bits, so a profile of more than 70000 bytes cannot
    // fit in one. The assertion guards the point of the test in case the maker of profiles
    // changes.
    ASSERT_GT(big.size(), 70000u);
    PngLayout png;
    png.width = 8;
    png.height = 5;
    png.icc = icc;
    png.sample = [&](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
    TiffSpec tiff;
    tiff.width = 8;
    tiff.height = 5;
    tiff.samples = 4;
    tiff.extra = EXTRASAMPLE_UNASSALPHA;
    tiff.icc = big;
    tiff.sample = png.sample;
    struct Case {
        const char* name;
        Bytes file;
        // A reference to one of the two profiles above, both of which outlive the table.
        const Bytes& icc;
    };
    const Case cases[] = {
        {"png iCCP", EncodePng(png), icc},
        {"jpeg APP2", EncodeJpeg(picture, JpegOptions().Icc(big)), big},
        {"webp ICCP", WebpWithChunks(EncodeWebp(picture, true), big, {}), big},
        {"tiff tag", EncodeTiff(tiff), big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = FromMemory(c.file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.iccProfile, c.icc);
        // A profile that is kept as it was leaves nothing to tell the user, so there must be no
        // note either.
        EXPECT_TRUE(read.notes.empty());
    }
}

// The inks of a CMYK JPEG as libjpeg decodes them, 4 bytes a pixel, top row first.
Bytes JpegInks(const Bytes& file) {
    jpeg_decompress_struct cinfo{};
    // libjpeg's standard error handler ends the process on a fatal error, so this helper is for
    // sound files made by the tests themselves.
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Asking for CMYK keeps the library from converting to another colour space. The inks come out
    // as the file stores them, which for Adobe files means inverted.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    Bytes inks(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height * 4);
    // Each call delivers one line and moves output_scanline on by one, which both ends the loop
    // and gives the place of the next row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            &inks[static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * 4];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return inks;
}

// The largest difference between two pictures' colours (alpha left aside).
int LargestColourDifference(const Rgba& a, const Rgba& b) {
    // Two bytes differ by 255 at most, so 256 for unequal sizes lies beyond any tolerance a test
    // could sensibly allow.
    if (a.width != b.width || a.height != b.height) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 != 3) largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    }
    return largest;
}

// Their mean difference, in levels.
double MeanColourDifference(const Rgba& a, const Rgba& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 != 3) sum += std::abs(a.pixels[i] - b.pixels[i]);
    }
    // Three of each four bytes are colours, so the sum is divided by three quarters of the byte
    // count. A picture with one level of error in each colour gives exactly 1.
    return sum / (static_cast<double>(a.pixels.size()) * 3 / 4);
}

// What inks become in sRGB through CmykProfile's model, opaque; `inverted`:
// stored as Adobe stores them (255: no ink). A table of 17 points a side
// comes within a level or two of it, more in the darkest colours.
Rgba ThroughInkModel(int width, int height, const Bytes& inks, bool inverted) {
    Rgba out{width, height, Bytes(inks.size())};
    for (std::size_t i = 0; i < inks.size(); i += 4) {
        double ink[4];
        for (int c = 0; c < 4; ++c) {
            const double v = inks[i + static_cast<std::size_t>(c)] / 255.0;
            // A stored 255 is full ink as it stands and no ink when inverted, where 1 - 255 / 255
            // gives 0.
            ink[c] = inverted ? 1 - v : v;
        }
        const InkColour colour = ColourOfInks(ink[0], ink[1], ink[2], ink[3]);
        // The model answers in light, and SrgbLevel turns each part into a level on the 0 to 255
        // scale before rounding.
        out.pixels[i] = static_cast<std::uint8_t>(std::lround(SrgbLevel(colour.r)));
        out.pixels[i + 1] = static_cast<std::uint8_t>(std::lround(SrgbLevel(colour.g)));
        out.pixels[i + 2] = static_cast<std::uint8_t>(std::lround(SrgbLevel(colour.b)));
        out.pixels[i + 3] = 255;
    }
    return out;
}

// Grey levels linear in light, shown in sRGB.
Rgba LinearGreyInSrgb(const Rgba& grey) {
    Rgba out = grey;
    // Reads the red byte alone, as the three colours of a grey pixel are equal, and leaves alpha
    // as it was.
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const auto level =
            static_cast<std::uint8_t>(std::lround(SrgbLevel(grey.pixels[i] / 255.0)));
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = level;
    }
    return out;
}

TEST(ColourProfile, GreyAndInksAreTurnedIntoSrgbThroughTheirProfileWhichThenGoes) {
    const Rgba picture = PatternRgba(24, 16);
    const Bytes grey = LinearGreyProfile();
    const Bytes cmyk = CmykProfile();
    const std::string greyNote =
        "its grey colours were turned into sRGB through its colour profile";
    const std::string inkNote = "its CMYK colours were turned into sRGB through its colour profile";
    {
        SCOPED_TRACE("jpeg, Adobe's inverted inks");
        const Bytes file = EncodeJpeg(picture, JpegOptions().Colours(JCS_CMYK).Icc(cmyk));
        const PictureRead read = FromMemory(file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_TRUE(read.picture.iccProfile.empty());
        EXPECT_EQ(read.notes, std::vector<std::string>{inkNote});
        // The inks are taken from the encoded file, not from the source picture, so that what JPEG
        // coding changed is not charged to the colour conversion.
        const Rgba model = ThroughInkModel(24, 16, JpegInks(file), true);
        // The mean is limited rather than the largest difference, because an interpolated table
        // may stray further from the model in a few dark colours.
        EXPECT_LE(MeanColourDifference(TopDown(read.picture), model), 1.5);
        // Read past the profile, the inks would be far from it.
        EXPECT_GE(MeanColourDifference(DecodeJpegWithLibjpeg(file), model), 30);
    }
    {
        SCOPED_TRACE("tiff, inks");
        TiffSpec layout;
        layout.width = 24;
        layout.height = 16;
        layout.samples = 4;
        layout.photometric = PHOTOMETRIC_SEPARATED;
        layout.icc = cmyk;
        // The four bytes of each pixel serve as the four inks, with the alpha byte as the last.
        // They are stored without inversion, and the model is asked for false accordingly.
        layout.sample = [&](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
        const PictureRead read = FromMemory(EncodeTiff(layout));
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_TRUE(read.picture.iccProfile.empty());
        EXPECT_EQ(read.notes, std::vector<std::string>{inkNote});
        EXPECT_LE(MeanColourDifference(TopDown(read.picture),
                                       ThroughInkModel(24, 16, picture.pixels, false)),
                  1.5);
    }
    // Grey levels 0 to 255 along each row.
    Rgba levels{256, 2, Bytes(256 * 2 * 4, 255)};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::memset(levels.At(x, y), x, 3);
        }
    }
    PngLayout png;
    png.width = 256;
    png.height = 2;
    png.colourType = PNG_COLOR_TYPE_GRAY;
    png.icc = grey;
    // The picture is 256 wide, so the column number is itself a valid 8-bit sample and each level
    // appears once in a row.
    png.sample = [](int x, int, int) { return static_cast<unsigned>(x); };
    TiffSpec tiff;
    tiff.width = 256;
    tiff.height = 2;
    tiff.samples = 1;
    tiff.photometric = PHOTOMETRIC_MINISBLACK;
    tiff.icc = grey;
    tiff.sample = png.sample;
    // Even at quality 100 the levels may shift a little, so the table below starts this case from
    // libjpeg's decoding rather than from the levels that went in.
    const Bytes jpeg =
        EncodeJpeg(levels, JpegOptions().Quality(100).Colours(JCS_GRAYSCALE).Icc(grey));
    struct Case {
        const char* name;
        Bytes file;
        Rgba decoded;  // the grey levels as stored
        int tolerance;
    };
    const Case cases[] = {
        {"png grey", EncodePng(png), levels, 1},
        {"tiff grey", EncodeTiff(tiff), levels, 1},
        {"jpeg grey", jpeg, DecodeJpegWithLibjpeg(jpeg), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = FromMemory(c.file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_TRUE(read.picture.iccProfile.empty());
        EXPECT_EQ(read.notes, std::vector<std::string>{greyNote});
        // The levels are converted by formula here and through the profile in the reader. One
        // level of difference allows for rounding on the two paths.
        EXPECT_LE(LargestColourDifference(TopDown(read.picture), LinearGreyInSrgb(c.decoded)),
                  c.tolerance);
    }
}

TEST(ColourProfile, AProfileNotOfThePicturesPixelsOrNotReadableIsLeftOutWithItsPixelsAsTheyAre) {
    const Rgba picture = PatternRgba(16, 12);
    const Bytes rgb = RgbProfile();
    // 1 MB of noise in the profile's segments, as some writers leave there.
    Bytes junk(1 << 20);
    // A fixed start gives the same noise on each run. One megabyte is more than a single JPEG
    // segment holds, so the reader must gather the pieces before it can judge them.
    std::uint32_t state = 5;
    for (std::uint8_t& byte : junk) {
        byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
    }
    TiffSpec tiff;
    tiff.width = 16;
    tiff.height = 12;
    tiff.sample = [&](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
    // A copy that differs in the profile alone, so the two files should decode to the same pixels.
    TiffSpec tiffWithCmyk = tiff;
    tiffWithCmyk.icc = CmykProfile();
    const JpegOptions grey = JpegOptions().Colours(JCS_GRAYSCALE);
    const Bytes webp = EncodeWebp(picture, true);
    const std::string unreadable = "its colour profile cannot be read and was left out";
    struct Case {
        const char* name;
        Bytes file;
        // The same picture coded the same way without a profile; its decoding is what the first
        // file must come out as.
        Bytes withoutProfile;
        std::string note;
    };
    const Case cases[] = {
        {"jpeg rgb, grey profile", EncodeJpeg(picture, JpegOptions().Icc(LinearGreyProfile())),
         EncodeJpeg(picture),
         "its colour profile, one for grey pixels, does not describe its RGB pixels and was left "
         "out"},
        {"jpeg grey, rgb profile", EncodeJpeg(picture, JpegOptions(grey).Icc(rgb)),
         EncodeJpeg(picture, grey),
         "its colour profile, one for RGB pixels, does not describe its grey pixels and was left "
         "out"},
        {"tiff rgb, cmyk profile", EncodeTiff(tiffWithCmyk), EncodeTiff(tiff),
         "its colour profile, one for CMYK pixels, does not describe its RGB pixels and was left "
         "out"},
        {"jpeg, 1 MB of noise", EncodeJpeg(picture, JpegOptions().Icc(junk)), EncodeJpeg(picture),
         unreadable},
        {"webp, 1 MB of noise", WebpWithChunks(webp, junk, {}), webp, unreadable},
        {"webp, a profile's header and a tag of noise", WebpWithChunks(webp, IccProfile(), {}),
         webp, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = FromMemory(c.file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_TRUE(read.picture.iccProfile.empty());
        EXPECT_EQ(read.notes, std::vector<std::string>{c.note});
        // Both files go through the reader, so anything it does to pixels in general cancels out
        // and what remains is the effect of the rejected profile, which must be none.
        const PictureRead plain = FromMemory(c.withoutProfile);
        ASSERT_TRUE(plain.Loaded()) << plain.message;
        EXPECT_TRUE(TopDown(read.picture) == TopDown(plain.picture));
    }
}

// PNG's colour chunks, as the file holds them.
TEST(ColourChunks, APngsGammaPrimariesAndSrgbTravelWithThePicture) {
    // Adobe RGB's primaries, and its gamma of 2.2.
    const std::array<std::uint32_t, 8> adobe = {31270, 32900, 64000, 33000,
                                                21000, 71000, 15000, 6000};
    // PNG stores chromaticities multiplied by 100000, as x and y of white, red, green and blue in
    // turn: 31270 and 32900 are the white point 0.3127, 0.3290. This set differs from the one
    // above in green and red, or in green alone, depending on the pair compared, so both are
    // spelled out in full.
    const std::array<std::uint32_t, 8> srgb = {31270, 32900, 64000, 33000,
                                               30000, 60000, 15000, 6000};
    struct Case {
        const char* name;
        // What the encoder writes. It is kept apart from what the reader should report, since for
        // sRGB libpng fills in gamma and primaries that the file did not state.
        ColourChunks stored;
        ColourChunks read;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"gAMA", {45455, std::nullopt, std::nullopt}, {45455, std::nullopt, std::nullopt}},
        {"gAMA and cHRM", {45455, adobe, std::nullopt}, {45455, adobe, std::nullopt}},
        // libpng gives an sRGB chunk's gamma and primaries too, as writers store them beside it.
        {"sRGB", {std::nullopt, std::nullopt, 1}, {45455, srgb, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Grey pictures can carry these chunks as well as coloured ones, so both types go through
        // the same table.
        for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY}) {
            PngLayout layout;
            layout.width = 3;
            layout.height = 2;
            layout.colourType = type;
            layout.colour = c.stored;
            layout.sample = [](int x, int y, int ch) {
                return static_cast<unsigned>(x * 50 + y + ch);
            };
            const PictureRead read = FromMemory(EncodePng(layout));
            ASSERT_TRUE(read.Loaded()) << read.message;
            EXPECT_EQ(read.picture.colourChunks, c.read);
            // Nothing of them is applied: the pixels are as stored.
            EXPECT_TRUE(TopDown(read.picture) == PngMeaning(layout));
        }
    }
    {
        // A grey picture turned into sRGB through its profile has no use for them.
        PngLayout layout;
        layout.width = 3;
        layout.height = 2;
        layout.colourType = PNG_COLOR_TYPE_GRAY;
        layout.icc = LinearGreyProfile();
        // A gamma of 1, stored as 100000, describes the linear levels in the file. Once they have
        // been converted to sRGB it would describe pixels that no longer exist, so the reader has
        // to drop it.
        layout.colour = {100000, std::nullopt, std::nullopt};
        layout.sample = [](int x, int, int) { return static_cast<unsigned>(x * 60); };
        const PictureRead read = FromMemory(EncodePng(layout));
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_TRUE(read.picture.colourChunks.Empty());
    }
}

// ---------------------------------------------------------------------------
// Damaged files.

// A PNG whose chunk `type` has its data changed by `change`; its CRC then
// mended when `mendCrc` (so that the fault is the data's, not the sum's).
Bytes ChangePngChunk(Bytes file, const char* type, const std::function<void(Bytes&)>& change,
                     bool mendCrc) {
    // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, its data and
    // a 4-byte checksum, so the next one begins 12 + length further on. The first chunk of the
    // type is changed; if there is none, the file comes back as it was.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) |
                                     (file[at + 2] << 8) | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0) {
            Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            // The function must leave the data's length alone: the result is copied back over the
            // same place and neither the length field nor the rest of the file is moved.
            change(data);
            std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
            if (mendCrc) {
                // A PNG checksum covers the type and the data but not the length, hence the two
                // steps: the type's four bytes first, then the data on top of that sum.
                const uLong crc =
                    crc32(crc32(0, &file[at + 4], 4), data.data(), static_cast<uInt>(data.size()));
                for (int i = 0; i < 4; ++i)
                    file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            }
            return file;
        }
        at += 12 + length;
    }
    return file;
}

// A PNG whose header claims another size (and interlace), its checksum mended.
Bytes WithPngSize(const Bytes& file, std::uint32_t width, std::uint32_t height, bool interlaced) {
    return ChangePngChunk(
        file, "IHDR",
        [&](Bytes& d) {
            // The header chunk holds width in bytes 0 to 3 and height in 4 to 7, highest byte
            // first, and the interlace method in byte 12.
            for (int i = 0; i < 4; ++i) {
                d[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
                d[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
            }
            d[12] = interlaced ? 1 : 0;
        },
        true);
}

// A JPEG whose SOF0 segment becomes `marker` (0xC3: lossless) with samples of `precision` bits.
Bytes WithJpegFrame(Bytes file, std::uint8_t marker, std::uint8_t precision) {
    // The search starts after the two bytes of the start marker. A frame header is its marker, two
    // length bytes and then the precision, so that sits at at + 4. Only the first match is
    // changed.
    for (std::size_t at = 2; at + 4 < file.size(); ++at) {
        if (file[at] == 0xFF && file[at + 1] == 0xC0) {
            file[at + 1] = marker;
            file[at + 4] = precision;
            break;
        }
    }
    return file;
}

Bytes Cut(Bytes file, std::size_t keep) {
    // The smaller of the two sizes is taken, so asking for more than there is leaves the file
    // whole rather than growing it with zeros.
    file.resize(std::min(keep, file.size()));
    return file;
}

// One file and the exact message it must be refused with. The name labels the test, so it follows
// the same rule on characters as a PixelCase name.
struct RefusalCase {
    std::string name;
    Bytes file;
    std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.message; }

std::vector<RefusalCase> RefusalCases() {
    const Rgba picture = PatternRgba(64, 48, true);
    const Bytes png = EncodePngRgba(picture);
    const Bytes jpeg = EncodeJpeg(picture);
    const Bytes progressive = EncodeJpeg(picture, JpegOptions().Progressive());
    const Bytes webpLossless = EncodeWebp(picture, true);
    const Bytes webpLossy = EncodeWebp(picture, false);
    const Bytes tiff = EncodeTiffRgba(picture, true);
    const Bytes tiffLzw = EncodeTiffRgba(picture, true, COMPRESSION_LZW);
    const Bytes heic = EncodeHeif(picture, heif_compression_HEVC);
    GifPlan gifPlan;
    gifPlan.width = 64;
    gifPlan.height = 48;
    gifPlan.globalMap = GifColours(256);
    // The product term keeps the pattern from repeating row by row, so the coded data is long
    // enough to be cut in the middle.
    gifPlan.frames = {{.width = 64, .height = 48, .index = [](int x, int y) {
                           return (x * 7 + y * 13 + x * y) % 256;
                       }}};
    const Bytes gif = MakeGif(gifPlan);
    GifPlan noImage = gifPlan;
    // Leaves a file with a valid screen and colour map but nothing to show on it.
    noImage.frames.clear();
    GifPlan noMap = gifPlan;
    // The frame brings no map of its own, so without the global one its indices have no colours at
    // all.
    noMap.globalMap.clear();
    // Codes for 8 bits: clear (256), then the end (257) long before 64 x 48 pixels.
    GifPlan endCode = gifPlan;
    // Codes here are 9 bits wide and packed from the lowest bit: 256 + (257 << 9) is 0x20300,
    // which is the bytes 00, 03 and 02.
    endCode.frames[0].rawData = Bytes{0x00, 0x03, 0x02};
    GifPlan shortData = gifPlan;
    // One byte holds 8 of the first code's 9 bits, so the data stops before even one code is
    // complete.
    shortData.frames[0].rawData = Bytes{0x00};
    GifPlan huge = gifPlan;
    // 65535 x 40000 is 2621400000 pixels, above 2147483648 even at one byte each. The frame has no
    // data, so the size itself must bring the refusal.
    huge.frames[0].width = 65535;
    huge.frames[0].height = 40000;
    huge.frames[0].rawData = Bytes{};
    auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    const std::string jpegDamaged(kJpegDamagedMessage);
    // The messages separate two cases: a file that ends too early is told as cut, one whose bytes
    // are present but contradict the format as damaged. Checksum errors, unsupported coding and
    // excessive size have messages of their own.
    return {
        {"unknown_kind_text", text("Holiday pictures, to sort"),
         std::string(kPictureUnknownKindMessage)},
        {"gif_cut_in_its_screen_descriptor", Cut(gif, 9), std::string(kGifCutMessage)},
        {"gif_cut_in_its_colour_map", Cut(gif, 30), std::string(kGifCutMessage)},
        {"gif_cut_in_its_image", Cut(gif, gif.size() / 2), std::string(kGifCutMessage)},
        {"gif_without_an_image", MakeGif(noImage), std::string(kGifDamagedMessage)},
        {"gif_screen_0_wide",
         [&] {
             Bytes file = gif;
             // The screen's width is the 16-bit number right after the 6-byte header.
             file[6] = file[7] = 0;
             return file;
         }(),
         std::string(kGifDamagedMessage)},
        {"gif_without_a_colour_map", MakeGif(noMap), std::string(kGifDamagedMessage)},
        {"gif_data_ends_before_its_pixels", MakeGif(shortData), std::string(kGifDamagedMessage)},
        {"gif_end_code_before_its_pixels", MakeGif(endCode), std::string(kGifDamagedMessage)},
        {"gif_unknown_record_before_its_image",
         [&] {
             // After the header, the screen and its 256 colours.
             Bytes file = gif;
             // The place is 6 + 7 + 256 * 3 = 781, where the first record after the colours
             // begins. The inserted byte is none of the three that GIF defines there: image,
             // extension or end.
             file.insert(file.begin() + 6 + 7 + 768, 0x99);
             return file;
         }(),
         std::string(kGifDamagedMessage)},
        {"gif_image_past_two_gigabytes", MakeGif(huge), std::string(kTooLargeMessage)},
        {"png_cut_in_pixels", Cut(png, png.size() / 2), std::string(kPngCutMessage)},
        {"png_cut_after_signature", Cut(png, 8), std::string(kPngCutMessage)},
        {"png_without_iend", Cut(png, png.size() - 12), std::string(kPngCutMessage)},
        {"png_idat_checksum",
         [&] {
             // The sum itself changed, the data intact: the zlib stream alone is sound.
             Bytes file = png;
             // The pixel chunk starts at 33, after the 8-byte signature and the 25 bytes of the
             // header chunk. Its length is read from the file, and 8 more for length and type plus
             // that length lead to the first byte of its checksum.
             file[33 + 8 +
                  ((std::uint32_t{file[33]} << 24) | (file[34] << 16) | (file[35] << 8) |
                   file[36])] ^= 1;
             return file;
         }(),
         std::string(kPngChecksumMessage)},
        {"png_ihdr_checksum",
         ChangePngChunk(
             png, "IHDR", [](Bytes& d) { d[3] ^= 1; }, false),
         std::string(kPngChecksumMessage)},
        {"png_pixel_data_not_deflate",
         ChangePngChunk(
             png, "IDAT", [](Bytes& d) { std::fill(d.begin() + 2, d.begin() + 40, 0xFF); }, true),
         std::string(kPngDamagedMessage)},
        {"png_colour_type_5",
         ChangePngChunk(
             png, "IHDR", [](Bytes& d) { d[9] = 5; }, true),
         std::string(kPngDamagedMessage)},
        {"png_palette_index_past_palette",
         [] {
             PngLayout layout;
             layout.width = 6;
             layout.height = 2;
             layout.colourType = PNG_COLOR_TYPE_PALETTE;
             layout.depth = 2;
             // Two colours, while 2-bit samples run from 0 to 3, so indices 2 and 3 point past the
             // palette.
             layout.palette = {{10, 20, 30}, {40, 50, 60}};
             layout.anyIndex = true;
             layout.sample = [](int x, int y, int) { return static_cast<unsigned>((x + y) % 4); };
             return EncodePng(layout);
         }(),
         std::string(kPngDamagedMessage)},
        // A picture whose pixels could not come out of the few bytes the file has.
        {"png_wide_claim_in_a_tiny_file", WithPngSize(png, 268435456, 1, false),
         std::string(kPngCutMessage)},
        {"png_wide_interlaced_claim_in_a_tiny_file", WithPngSize(png, 268435456, 1, true),
         std::string(kPngCutMessage)},
        {"png_width_0",
         ChangePngChunk(
             png, "IHDR", [](Bytes& d) { std::fill(d.begin(), d.begin() + 4, 0); }, true),
         std::string(kPngDamagedMessage)},
        {"jpeg_cut_in_pixels", Cut(jpeg, jpeg.size() / 2), std::string(kJpegCutMessage)},
        {"jpeg_cut_in_header", Cut(jpeg, 30), std::string(kJpegCutMessage)},
        {"jpeg_progressive_cut", Cut(progressive, progressive.size() * 2 / 3),
         std::string(kJpegCutMessage)},
        {"jpeg_soi_only", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, jpegDamaged},
        // Sound files of kinds the library leaves out: 12-bit samples, lossless coding.
        {"jpeg_12_bit", WithJpegFrame(jpeg, 0xC0, 12), std::string(kJpegUnsupportedMessage)},
        {"jpeg_lossless", WithJpegFrame(jpeg, 0xC3, 8), std::string(kJpegUnsupportedMessage)},
        {"jpeg_entropy_data_damaged",
         [&] {
             Bytes file = jpeg;
             // Bytes that no Huffman table decodes, in the middle of the scan.
             std::fill(file.end() - 200, file.end() - 100, 0xFF);
             return file;
         }(),
         jpegDamaged},
        {"jpeg_frame_header_length_wrong",
         [&] {
             Bytes file = jpeg;
             for (std::size_t at = 2; at + 3 < file.size(); ++at) {
                 if (file[at] == 0xFF && file[at + 1] == 0xC0) {
                     file[at + 3] = 9;  // SOF0 of three components is 17 bytes long
                     break;
                 }
             }
             return file;
         }(),
         jpegDamaged},
        {"webp_cut_in_pixels", Cut(webpLossless, webpLossless.size() / 2),
         std::string(kWebpCutMessage)},
        {"webp_lossy_cut", Cut(webpLossy, webpLossy.size() / 2), std::string(kWebpCutMessage)},
        {"webp_riff_only", Cut(webpLossless, 12), std::string(kWebpCutMessage)},
        {"webp_lossless_data_damaged",
         [&] {
             Bytes file = webpLossless;
             // The container's header takes 12 bytes, the chunk's name and length 8 and the
             // lossless header 5, so the damage begins with the coded data. Size and signature
             // stay readable, and the fault is found only while decoding.
             std::fill(file.begin() + 25, file.begin() + 60, 0xFF);
             return file;
         }(),
         std::string(kWebpDamagedMessage)},
        {"webp_chunk_unknown",
         [&] {
             Bytes file = webpLossless;
             // The first chunk's name stands at bytes 12 to 15, after the container's own header.
             // Its length and data stay as they were.
             std::memcpy(&file[12], "VP9 ", 4);
             return file;
         }(),
         std::string(kWebpDamagedMessage)},
        {"tiff_cut_in_pixels", Cut(tiff, tiff.size() / 2), std::string(kTiffCutMessage)},
        {"tiff_lzw_cut_in_pixels", Cut(tiffLzw, tiffLzw.size() / 2), std::string(kTiffCutMessage)},
        {"tiff_header_only", Cut(tiff, 8), std::string(kTiffCutMessage)},
        {"tiff_directory_offset_past_end",
         [&] {
             Bytes file = tiff;
             // Bytes 4 to 7 of a TIFF hold the offset of its first directory. In either byte order
             // these four make a number far past the end of this small file, which reads as a file
             // cut short.
             file[4] = 0xF0;
             file[5] = 0xFF;
             file[6] = 0xFF;
             file[7] = 0x0F;
             return file;
         }(),
         std::string(kTiffCutMessage)},
        {"tiff_lzw_data_damaged",
         [&] {
             Bytes file = tiffLzw;
             // Starts right after the 8-byte header, so the offset of the directory survives and
             // the reader gets as far as decoding.
             std::fill(file.begin() + 8, file.begin() + 400, 0xFF);
             return file;
         }(),
         std::string(kTiffDamagedMessage)},
        {"heic_not_read", heic, std::string(kPictureUnknownKindMessage)},
    };
}

class DamagedFiles : public ::testing::TestWithParam<RefusalCase> {
protected:
    static void SetUpTestSuite() {
        // Libraries set up their own state on first use (tables, registries),
        // kept for the run: not what a refusal leaves behind.
        for (const RefusalCase& c : RefusalCases()) FromMemory(c.file);
    }
};

TEST_P(DamagedFiles, AreRefusedWithTheirMessageLeavingNothingAllocated) {
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "from a file" : "from memory");
        // Taken anew for each of the two ways in, so that anything the first left behind is not
        // hidden in the second's starting value.
        const std::size_t before = HeapInUse();
        {
            // The inner scope ends before the heap is counted again, so the result's own message
            // is freed by then and only what the reader lost would remain.
            const PictureRead read = file ? FromFile(GetParam().file) : FromMemory(GetParam().file);
            EXPECT_EQ(read.outcome, PictureRead::Outcome::kRefused);
            EXPECT_EQ(read.message, GetParam().message);
            // A refusal must not hand over rows that were partly decoded before the fault was
            // found.
            EXPECT_EQ(read.picture.rows, nullptr);
        }
#ifdef QUELLIX_SANITIZER_HEAP
        // Only the sanitizer's count is exact: glibc's counts the chunks it
        // keeps in its per-thread caches as in use.
        EXPECT_EQ(HeapInUse(), before);
#else
        // Leaves one 4096-byte page's worth of slack for what the allocator holds back. A leak of
        // a picture or a row buffer of larger size would exceed it.
        EXPECT_LE(HeapInUse(), before + 4096);
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFiles, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& row) { return row.param.name; });

TEST(DamagedFilesSilence, NoLibraryWritesToTheTerminal) {
    // Empties the stream before the descriptor is swapped, so that earlier output does not land in
    // the capture.
    std::fflush(stderr);
    // Redirecting descriptor 2 itself, rather than the stream, also catches a library that writes
    // to it directly. The duplicate kept here is what brings the real one back.
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    ::dup2(::fileno(capture), 2);
    for (const RefusalCase& c : RefusalCases()) {
        FromMemory(c.file);
        FromFile(c.file);
    }
    // Anything still buffered has to go out while descriptor 2 is the capture. After the restore
    // it would reach the terminal and be missed.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fseek(capture, 0, SEEK_END);
    const long written = std::ftell(capture);
    // The position at the end of the file is its length. A failed ftell gives -1, which is raised
    // to 0 so that it does not turn into an enormous size.
    std::string text(static_cast<std::size_t>(std::max(0L, written)), '\0');
    std::rewind(capture);
    if (!text.empty()) std::fread(text.data(), 1, text.size(), capture);
    std::fclose(capture);
    // Compared as text rather than by length, so a failure shows what a library said.
    EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------------------
// The bytes decide the kind, not the name.

TEST(NamesAndContent, TheBytesDecideTheKindAndItsRules) {
    const Rgba picture = PatternRgba(4, 3);
    {
        const PictureRead read = FromFile(EncodePngRgba(picture), {}, "holiday.bmp");
        // The name claims a BMP, so a reader that went by it would apply the BMP rules and refuse
        // the file.
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.kind, PictureKind::Png);
        EXPECT_TRUE(TopDown(read.picture) == picture);
    }
    {
        const BmpWriter bmp(3, 2);
        const PictureRead read = FromFile(bmp.File(), {}, "holiday.jpg");
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.kind, PictureKind::Bmp);
        // BMP rows keep the BGR layout with padding instead of becoming RGBA like the other kinds,
        // so they are compared with the writer's rows byte for byte.
        EXPECT_EQ(read.picture.layout, PixelLayout::Bgr24);
        EXPECT_EQ(Bytes(read.picture.rows.get(), read.picture.rows.get() + read.picture.Bytes()),
                  bmp.Rows());
    }
    {
        // The BMP reader's rules, messages included.
        const PictureRead eight = FromFile(BmpWriter(3, 2).BitCount(8).File(), {}, "holiday.jpg");
        EXPECT_EQ(eight.message, kBmpOnly24BitMessage);
        const PictureRead cut = FromMemory(BmpWriter(3, 2).DropLast(1).File());
        EXPECT_EQ(cut.message, kBmpTruncatedPixelsMessage);
    }
    {
        const PictureRead read = FromFile(EncodeJpeg(picture), {}, "scan.tiff");
        ASSERT_TRUE(read.Loaded()) << read.message;
        EXPECT_EQ(read.picture.kind, PictureKind::Jpeg);
    }
    // An empty file has no bytes to tell a kind by. It gets a message of its own rather than the
    // one for unknown kinds.
    EXPECT_EQ(FromFile({}, {}, "empty.png").message, kEmptyFileMessage);
    EXPECT_EQ(FromMemory({}).message, kEmptyFileMessage);
}

// ---------------------------------------------------------------------------
// Sizes, judged from the header before any pixel is decoded.

std::vector<std::pair<std::string, Bytes>> OneOfEachKind(int width, int height) {
    // The same size in each kind, with PNG, WebP and TIFF also carrying alpha. The animated WebP
    // and the tiled TIFF are listed separately because they are decoded along paths of their own.
    const Rgba picture = PatternRgba(width, height, true);
    return {
        {"bmp", BmpWriter(width, height).File()},
        {"png", EncodePngRgba(picture)},
        {"jpeg", EncodeJpeg(picture)},
        {"webp", EncodeWebp(picture, true)},
        // Its canvas is ours: memory short for it is said as memory.
        {"webp_animated",
         EncodeWebpAnimation({picture, PatternRgba(width, height, true, 4)}, true)},
        {"tiff", EncodeTiffRgba(picture, true)},
        {"tiff_tiled",
         [&] {
             TiffSpec layout;
             layout.width = width;
             layout.height = height;
             layout.tileSide = 16;
             layout.sample = [&](int x, int y, int c) { return unsigned{picture.At(x, y)[c]}; };
             return EncodeTiff(layout);
         }()},
        {"gif", MakeGif({.width = width,
                         .height = height,
                         .globalMap = GifColours(16),
                         .frames = {{.width = width,
                                     .height = height,
                                     .index = [](int x, int y) { return (x + y) % 16; }}}})},
    };
}

TEST(Sizes, PastTheLargestSideIsRefusedBeforeAnythingIsAllocated) {
    const std::string tooLarge = "Larger than the driver's 40 pixels.";
    for (const auto& [name, file] : OneOfEachKind(48, 32)) {
        SCOPED_TRACE(name);
        const AllocationFailureOff off;
        // For a 48 x 32 picture 47 is one short of the longer side, 40 lies between the sides and
        // 31 is below both.
        for (const std::int32_t side : {47, 40, 31}) {
            // Any allocation would fail and say so instead.
            FailAllocationAfter(0);
            const PictureRead read = FromMemory(file, {{}, side, tooLarge});
            EXPECT_EQ(read.message, tooLarge) << side;
        }
        FailAllocationAfter(-1);
        // A side equal to the limit is allowed, and a limit of 0 means there is none. Failures are
        // switched off first, as these reads have to succeed.
        for (const std::int32_t side : {48, 0}) {
            const PictureRead read = FromMemory(file, {{}, side, tooLarge});
            EXPECT_TRUE(read.Loaded()) << side << ": " << read.message;
        }
    }
}

TEST(Sizes, PicturesPastTwoGigabytesAreTooLargeToLoadWhateverTheKind) {
    // Headers of 24000 x 24000 pictures (2.3 GB as RGBA), with nothing after them.
    PngLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.colourType = PNG_COLOR_TYPE_RGB;
    layout.sample = [](int, int, int) { return 0u; };
    // 0x5DC0 is 24000, so the 13 bytes claim that many columns and rows of 8-bit RGB. At four
    // bytes a pixel this is 2304000000 bytes, past the 2147483648 of two gigabytes. The checksum
    // is mended so that the size is the sole objection.
    const Bytes png = ChangePngChunk(
        EncodePng(layout), "IHDR",
        [](Bytes& d) { d = {0, 0, 0x5D, 0xC0, 0, 0, 0x5D, 0xC0, 8, 2, 0, 0, 0}; }, true);
    Bytes jpeg = EncodeJpeg(PatternRgba(8, 8));
    // Looks for the frame header, whose height follows the marker, two bytes of length and one of
    // precision.
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {  // SOF0: height, then width
            jpeg[at + 5] = 0x5D;
            jpeg[at + 6] = 0xC0;
            jpeg[at + 7] = 0x5D;
            jpeg[at + 8] = 0xC0;
            break;
        }
    }
    // A screen of that size, whatever its image.
    const Bytes gif =
        MakeGif({.width = 24000,
                 .height = 24000,
                 .globalMap = GifColours(2),
                 .frames = {{.width = 1, .height = 1, .index = [](int, int) { return 0; }}}});
    const AllocationFailureOff off;
    for (const auto& [name, file] :
         {std::pair{"png", png}, std::pair{"jpeg", jpeg}, std::pair{"gif", gif}}) {
        SCOPED_TRACE(name);
        FailAllocationAfter(0);
        EXPECT_EQ(FromMemory(file).message, kTooLargeMessage);
        FailAllocationAfter(0);
        // The caller's own limit is broken as well, yet the general message has to win: the check
        // for two gigabytes comes before the one for the largest side.
        EXPECT_EQ(FromMemory(file, {{}, 100, "past the driver"}).message, kTooLargeMessage);
    }
}

TEST(Sizes, AnAllocationThatFailsIsToldAsShortOfMemory) {
    for (const auto& [name, file] : OneOfEachKind(40, 30)) {
        SCOPED_TRACE(name);
        const AllocationFailureOff off;
        for (const bool fromFile : {false, true}) {
            // Set inside the loop, so that the read from a file and the one from memory each meet
            // the failure from their first counted allocation on.
            FailAllocationAfter(0);
            const PictureRead read = fromFile ? FromFile(file) : FromMemory(file);
            EXPECT_EQ(read.message, kOutOfMemoryMessage) << (fromFile ? "file" : "memory");
            // Running out of memory must end like any other refusal, with a message and no rows.
            EXPECT_EQ(read.picture.rows, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Progress, cancel and read errors, through the seams.

std::vector<std::pair<std::string, Bytes>> LargeFiles() {
    // Noise, so that no coder packs it small: a few MB of each kind.
    Rgba noise = PatternRgba(1200, 900, true);
    // Each byte, alpha included, is replaced by the generator's top byte. The raw pixels come to
    // 1200 * 900 * 4 = 4320000 bytes, and noise leaves the lossless coders little to save.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise.pixels) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return {
        {"png", EncodePngRgba(noise)},
        {"jpeg", EncodeJpeg(noise, JpegOptions().Quality(100))},
        {"jpeg_progressive", EncodeJpeg(noise, JpegOptions().Quality(100).Progressive())},
        {"webp", EncodeWebp(noise, true)},
        {"tiff", EncodeTiffRgba(noise, true)},
        {"bmp", BmpWriter(1200, -900).File()},
        {"gif", MakeGif({.width = 1200,
                         .height = 900,
                         .globalMap = GifColours(256),
                         .frames = {{.width = 1200,
                                     .height = 900,
                                     .index = [&](int x, int y) { return noise.At(x, y)[0]; }}}})},
    };
}

TEST(Reads, ProgressCountsUpToTheWholeFileAndCancelStopsTheReads) {
    const TempDir dir;
    for (const auto& [name, bytes] : LargeFiles()) {
        SCOPED_TRACE(name);
        const fs::path path = dir.Write("large-" + name, bytes);
        std::vector<std::uint64_t> seen;
        std::uint64_t of = 0;
        PictureReadOptions options;
        // Keeps each count in order of arrival, together with the last total reported, so that
        // order, end and step size can be checked afterwards.
        options.observer.progress = [&](std::uint64_t done, std::uint64_t total) {
            seen.push_back(done);
            of = total;
        };
        const PictureRead whole = ReadPictureFile(path, CurrentPreadv(), options);
        ASSERT_TRUE(whole.Loaded()) << whole.message;
        ASSERT_GT(seen.size(), 3u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // The last report has to reach the total exactly, or a progress bar would stop short of
        // its end on a finished read.
        EXPECT_EQ(seen.back(), of);
        // BMP counts its rows, the others the file.
        EXPECT_EQ(of, name == "bmp" ? bytes.size() - 54 : bytes.size());
        // No step may exceed 1 MiB, which bounds how much is read between two reports and so how
        // long a user waits to see movement.
        for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], 1u << 20);

        std::uint64_t readsAfterCancel = 0;
        bool cancel = false;
        // Stands between the reader and the system call. It counts the calls that start once
        // cancel is set and passes each one on unchanged.
        const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
            if (cancel) ++readsAfterCancel;
            return SystemPreadv(fd, iov, count, offset);
        });
        options.observer.progress = [&](std::uint64_t done, std::uint64_t total) {
            // Asks for the cancel once a third of the total has been reported. The flag stays set
            // from then on, whatever later reports say.
            cancel = cancel || done * 3 >= total;
        };
        // The reader finds out by asking, so the flag alone does not stop it; the count below
        // shows that it asks before it reads again.
        options.observer.cancelled = [&] { return cancel; };
        const PictureRead cancelled = ReadPictureFile(path, CurrentPreadv(), options);
        EXPECT_EQ(cancelled.outcome, PictureRead::Outcome::kCancelled);
        // The user asked for the stop, so there is nothing to explain and the message stays empty.
        EXPECT_EQ(cancelled.message, "");
        EXPECT_EQ(cancelled.picture.rows, nullptr);
        EXPECT_EQ(readsAfterCancel, 0u);
    }
}

TEST(Reads, ARefusedOrCancelledStartReadsNothing) {
    // With the answer true from the start, even a small picture that needs no second read must
    // come back as cancelled.
    PictureReadOptions options;
    options.observer.cancelled = [] { return true; };
    EXPECT_EQ(FromMemory(EncodePngRgba(PatternRgba(3, 3)), options).outcome,
              PictureRead::Outcome::kCancelled);
    EXPECT_EQ(FromFile(EncodePngRgba(PatternRgba(3, 3)), options).outcome,
              PictureRead::Outcome::kCancelled);
}

TEST(Reads, AReadErrorIsToldWithTheSystemsReason) {
    const TempDir dir;
    const std::string expected = std::string(kCannotReadMessage) + std::strerror(EIO) + ".";
    for (const auto& [name, bytes] : LargeFiles()) {
        SCOPED_TRACE(name);
        const fs::path path = dir.Write("bad-sector-" + name, bytes);
        // The first read fails at once, or reads fail from 1 MiB on, after the header has been
        // understood and decoding has begun. The files must be larger than 1 MiB for the second
        // case to occur.
        for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1} << 20}) {
            const PreadStub stub([from](int fd, const iovec* iov, int count, std::uint64_t offset) {
                if (offset >= from) {
                    // The error number is set before -1 is returned, as the real call does,
                    // because the expected message is built from it.
                    errno = EIO;
                    return ssize_t{-1};
                }
                return SystemPreadv(fd, iov, count, offset);
            });
            const PictureRead read = ReadPictureFile(path, CurrentPreadv());
            EXPECT_EQ(read.message, expected) << "from byte " << from;
            // Rows decoded before the bad sector are dropped too, so a caller cannot take half a
            // picture for a whole one.
            EXPECT_EQ(read.picture.rows, nullptr);
        }
    }
}

TEST(Reads, EveryKindReadsOnManyThreadsAtOnce) {
    // The cases are prepared before the threads start and are only read by them, so they need no
    // lock.
    std::vector<PixelCase> cases = PixelCases();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Eight threads start at cases 0 to 7 and step by three, so those with the same
            // remainder share files: threads 0, 3 and 6 all read case 6. The same file is thus
            // decoded by several threads that run side by side.
            for (std::size_t i = static_cast<std::size_t>(t); i < cases.size(); i += 3) {
                const PictureRead read = FromMemory(cases[i].file);
                // Counted atomically and checked after the join, which keeps the check itself on
                // the test's own thread.
                if (!read.Loaded() || !(TopDown(read.picture) == cases[i].expected)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// Small files with huge claims cost what their bytes hold, not what they claim.

// How much more memory a read of `file` made resident at its peak than the
// process held before it: in a child process of its own, whose peak is its own.
std::uint64_t PeakResidentGrowth(const Bytes& file, std::string& outcome) {
    // Carries the child's answer back: 8 bytes of growth, then the outcome as text until the end
    // of the stream. When something goes wrong the largest number is returned, which no limit in
    // the tests admits.
    int channel[2];
    if (::pipe(channel) != 0) return ~std::uint64_t{0};
    // The peak that the system records covers a process's whole life and never falls, so a read
    // measured in the test process would be hidden behind earlier, larger ones.
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        long resident = 0;
        // The second number in this file is the resident size in pages. It is taken just before
        // the read, so that memory inherited from the parent is not counted as growth.
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(statm);
        }
        const PictureRead read = FromMemory(file);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::uint64_t before =
            static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(::getpagesize());
        // Linux reports the peak in units of 1024 bytes, while the starting value is in pages;
        // both become bytes before they are compared.
        const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
        // The two figures come from different counters, and the peak could be the smaller one. An
        // unsigned difference would then wrap round to a huge number, so it is taken as 0.
        const std::uint64_t growth = peak > before ? peak - before : 0;
        const std::string said = read.Loaded() ? "loaded" : read.message;
        if (::write(channel[1], &growth, sizeof growth) != sizeof growth ||
            ::write(channel[1], said.data(), said.size()) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::uint64_t growth = ~std::uint64_t{0};
    // The parent has closed its own writing end by now, so if the child died this read meets the
    // end of the stream instead of waiting for ever.
    if (::read(channel[0], &growth, sizeof growth) != sizeof growth) growth = ~std::uint64_t{0};
    char text[512];
    // A negative count from a failed read becomes 0 below, and the outcome is then empty, which
    // matches no expected text.
    const ssize_t n = ::read(channel[0], text, sizeof text);
    outcome.assign(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    ::close(channel[0]);
    // Waiting collects the ended child, so that none is left behind as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth;
}

// A JPEG with `segments` APP1 segments of XMP-like bytes after its SOI.
Bytes WithApp1Segments(const Bytes& jpeg, std::size_t segments) {
    // The two bytes of the start marker stay in front; the rest of the JPEG follows after the
    // added segments.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    Bytes segment = {0xFF, 0xE1, 0xFF, 0xFF};
    const std::string name = "http://ns.adobe.com/xap/1.0/";
    segment.insert(segment.end(), name.begin(), name.end());
    // A segment's length counts its own two bytes but not the marker, so 0xFFFF stands for 65537
    // bytes in the file. The 2048 segments used below come to about 128 MB.
    segment.resize(2 + 0xFFFF, 'x');
    for (std::size_t i = 0; i < segments; ++i)
        out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(HugeClaims, CostWhatTheFilesBytesHoldNotWhatTheyClaim) {
    const Bytes png = EncodePngRgba(PatternRgba(8, 8, true));
    Bytes text = Bytes(png.begin(), png.begin() + 33);  // the signature and IHDR
    // A tEXt chunk claiming 2 GB, and 17 KB of it.
    text.insert(text.end(), {0x7F, 0xFF, 0xFF, 0x00, 't', 'E', 'X', 't'});
    text.resize(text.size() + 17000, 'x');
    struct Case {
        const char* name;
        Bytes file;
        std::string outcome;
        // Needed only to allow for the sanitizer's bookkeeping; ordinary builds ignore it.
        std::uint64_t picture = 0;  // bytes of the picture's rows, when loaded
    };
    const Case cases[] = {
        {"png 268435456 x 1", WithPngSize(png, 268435456, 1, false), std::string(kPngCutMessage)},
        {"png 268435456 x 1 interlaced", WithPngSize(png, 268435456, 1, true),
         std::string(kPngCutMessage)},
        {"png tEXt claiming 2 GB", text, std::string(kPngCutMessage)},
        {"jpeg with 128 MB of APP1 segments",
         WithApp1Segments(EncodeJpeg(PatternRgba(30, 20)), 2048), "loaded", 30 * 20 * 4},
        {"webp animation on a 16383 x 16383 canvas",
         AnimationOnCanvas(16383, PatternRgba(3, 2), 0, 0), "loaded",
         std::uint64_t{16383} * 16383 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome;
        const std::uint64_t growth = PeakResidentGrowth(c.file, outcome);
        EXPECT_EQ(outcome, c.outcome);
        // 48 MiB is far less than what each file claims or holds. The animation's canvas alone is
        // 16383 * 16383 * 4 bytes, about 1 GiB, so it stays under the limit only if its untouched
        // parts never become resident.
        std::uint64_t most = std::uint64_t{48} << 20;
#ifdef QUELLIX_SANITIZER_HEAP
        // The sanitizer marks the shadow of a new block, an eighth of its bytes, at once.
        most += c.picture / 8;
#endif
        EXPECT_LT(growth, most);
    }
}

TEST(HugeClaims, AnAnimationsFirstFrameIsPlacedOnItsCanvasAsLibwebpShowsIt) {
    const Rgba frame = PatternRgba(5, 4, true, 3);
    // Starts out as zeros, that is clear, and the loop copies the 5 x 4 frame to columns 6 to 10
    // and rows 10 to 13. WebP stores frame offsets halved, so both offsets have to be even.
    Rgba placed{16, 16, Bytes(16 * 16 * 4, 0)};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::memcpy(placed.At(6 + x, 10 + y), frame.At(x, y), 4);
        }
    }
    // Without the alpha flag too: the canvas around a smaller frame is clear.
    for (const bool alphaFlag : {true, false}) {
        SCOPED_TRACE(alphaFlag ? "alpha flag" : "no alpha flag");
        const Bytes file = AnimationOnCanvas(16, frame, 6, 10, alphaFlag);
        const PictureRead read = FromMemory(file);
        ASSERT_TRUE(read.Loaded()) << read.message;
        // Clear canvas shows around the frame, so the picture is not opaque, even when the file's
        // flag says that it has no alpha.
        EXPECT_FALSE(read.picture.opaque);
        // Checked twice, against libwebp's own result and against the canvas put together by hand,
        // so that a misplacement shared with the library would still show.
        EXPECT_TRUE(TopDown(read.picture) == DecodeWebpAnimationWithLibwebp(file));
        EXPECT_TRUE(TopDown(read.picture) == placed);
    }
}

// ---------------------------------------------------------------------------
// Streams of unknown length (standard input): read only as far as the
// picture they announce runs.

// `head`, then `fill` bytes for ever, into a stream on a thread of its own
// until the reader closes its end; counts what it managed to send.
class EndlessStream {
public:
    EndlessStream(Bytes head, std::uint8_t fill) {
        int ends[2];
        // A socket pair rather than a pipe, since send with its flag against signals works on
        // sockets only.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            throw std::runtime_error("socketpair");
        m_read = ends[0];
        const int write = ends[1];
        // The thread owns the writing end and closes it itself when it stops. The head is moved
        // into the thread, so it does not depend on the caller's copy.
        m_writer = std::thread([this, write, head = std::move(head), fill] {
            const Bytes more(1 << 16, fill);
            for (std::size_t round = 0;; ++round) {
                // The head goes out once, in the first round, and the filler in each round after
                // it. An empty head makes the first round do nothing.
                const Bytes& bytes = round == 0 ? head : more;
                for (std::size_t at = 0; at < bytes.size();) {
                    // send may take fewer bytes than offered, so the loop goes on from where it
                    // stopped. Once the reader has closed its end the call returns an error,
                    // because the flag suppresses the signal that would otherwise end the process.
                    const ssize_t n =
                        ::send(write, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                    if (n <= 0) {
                        ::close(write);
                        return;
                    }
                    at += static_cast<std::size_t>(n);
                    m_sent += static_cast<std::uint64_t>(n);
                }
            }
        });
    }
    ~EndlessStream() {
        // The order matters: the writer may be blocked in send on a full buffer, and only closing
        // the reading end wakes it. Joining first would wait for ever.
        Close();
        m_writer.join();
    }
    int Fd() const { return m_read; }
    void Close() {
        if (m_read >= 0) ::close(m_read);
        // Marks the descriptor as closed, so that the destructor's call after an explicit Close
        // does nothing and cannot close a number that has been given to another file.
        m_read = -1;
    }
    std::uint64_t Sent() const { return m_sent; }

private:
    int m_read = -1;
    // Atomic because the writer adds to it while the test reads it.
    std::atomic<std::uint64_t> m_sent{0};
    std::thread m_writer;
};

TEST(Streams, AreReadOnlyAsFarAsThePictureTheyAnnounceRuns) {
    const BmpWriter bmp(7, 5);
    const Rgba picture = PatternRgba(9, 4, true);
    const Bytes webp = EncodeWebp(picture, true);
    const Bytes png = EncodePngRgba(picture);
    // 3 MiB instead of the reader's usual limit, so that the stream without an end is refused
    // after a short read.
    constexpr std::uint64_t kLargestCoded = 3 << 20;
    struct Case {
        const char* name;
        Bytes head;
        std::uint8_t fill;
        std::string message;  // empty: loaded
    };
    // Both loaded cases announce their own length, a BMP and a WebP in their headers. A PNG ends
    // with a chunk that is found only by reading up to it, and filler after it leaves the reader
    // without an end of the stream.
    const Case cases[] = {
        {"zeros", {}, 0, std::string(kPictureUnknownKindMessage)},
        // The header says where the file ends; what follows is not read.
        {"bmp then endless bytes", bmp.File(), 0x5A, ""},
        {"webp then endless bytes", webp, 0, ""},
        // Nothing says where it ends: past the largest coded picture it is too large.
        {"png then endless bytes", png, 0, std::string(kTooLargeMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessStream stream(c.head, c.fill);
        const PictureRead read = ReadPictureStream(stream.Fd(), {}, kLargestCoded);
        // Taken before the stream is closed, while the writer is held up by full buffers, so it
        // tells how far the reader let it get.
        const std::uint64_t sent = stream.Sent();
        stream.Close();
        EXPECT_EQ(read.message, c.message);
        if (c.message.empty()) {
            ASSERT_TRUE(read.Loaded());
            // BMP rows are compared in the writer's own layout, the other kind as RGBA from the
            // top row down.
            if (read.picture.kind == PictureKind::Bmp) {
                EXPECT_EQ(
                    Bytes(read.picture.rows.get(), read.picture.rows.get() + read.picture.Bytes()),
                    bmp.Rows());
            } else {
                EXPECT_TRUE(TopDown(read.picture) == picture);
            }
        }
        // What the stream's buffers hold beyond what was read is all it sent.
        const std::uint64_t readAtMost =
            c.message == kTooLargeMessage ? kLargestCoded + 1 : c.head.size() + 256;
        // The bytes sent include those waiting in the socket's buffers, for which 4 MiB are
        // allowed. The filler has no end, so a reader that went on reading would soon pass this
        // limit.
        EXPECT_LE(sent, readAtMost + (std::uint64_t{4} << 20));
    }
}

TEST(Streams, AreRefusedInTheWordsFilesAre) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    // The writing end was closed with nothing sent, so the first read meets the end at once, the
    // stream's form of an empty file.
    EXPECT_EQ(ReadPictureStream(ends[0]).message, kEmptyFileMessage);
    ::close(ends[0]);
    // The descriptor has been closed by this point, so the system's reason is that of a bad
    // descriptor, put into the same sentence that files use.
    const std::string cannotRead = std::string(kCannotReadMessage) + std::strerror(EBADF) + ".";
    EXPECT_EQ(ReadPictureStream(ends[0]).message, cannotRead);
    PictureReadOptions cancelled;
    cancelled.observer.cancelled = [] { return true; };
    // Uses the same closed descriptor on purpose: an attempt to read would give the error from
    // above, so the cancelled outcome shows that the question comes first.
    EXPECT_EQ(ReadPictureStream(ends[0], cancelled).outcome, PictureRead::Outcome::kCancelled);
}

}  // namespace
}  // namespace quellix::test
