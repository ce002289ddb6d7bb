// Writes fuzz_picture's starting corpus into a directory: small sound files
// of every kind and variant the reader takes, made by the libraries' own
// encoders (animations of GIF, PNG and WebP too, with every disposal and
// blend), some of larger sides (a few hundred pixels: several bands of rows,
// strips and blocks), some with colour profiles of every kind of pixel and
// PNG's colour chunks, and a few damaged ones (cut, a checksum wrong). Fails if a sound
// seed no longer loads: a corpus without loading pictures would leave the
// decoding unfuzzed.
//
//   fuzz_picture_seeds <directory>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "image/PictureReader.h"
#include "tests/support/AnimationMakers.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/IccProfiles.h"
#include "tests/support/PictureEncoders.h"

namespace {

using namespace quellix::test;

// Every picture is built in memory as a named byte string, and nothing is written until the whole
// list exists. Seeds() appends the intact files first, then derives the damaged ones from what the
// list already holds, so the order of its blocks decides what gets a cut copy. main() then writes
// each entry under its name and at once decodes those flagged sound. One that fails is reported
// and counted without stopping the loop, so the directory still receives the full corpus and only
// the exit status tells of it.
struct Seed {
    std::string name;
    Bytes bytes;
    // Only a true flag makes main() decode the seed. A false one is written untested, so whether
    // it loads goes unreported.
    bool sound = true;
};

// Names become file names in one directory, so each must be unique. A new intact seed belongs
// above the cutting loop, or it gets no cut copy.
std::vector<Seed> Seeds() {
    std::vector<Seed> s;
    // Nine pixels across leaves rows of low bit depth ending inside a byte: at 1 bit a row takes 2
    // bytes with 7 bits unused, at 4 bits it takes 5 with half of the last unused.
    const Rgba opaque = PatternRgba(9, 6);
    const Rgba alpha = PatternRgba(9, 6, true);
    const Rgba tall = PatternRgba(3, 17, true);

    s.push_back({"ok_bmp.bmp", BmpWriter(5, -3).File()});

    auto png = [&](std::string name, int type, int depth, bool interlaced) {
        PngLayout layout;
        layout.width = 9;
        layout.height = 6;
        layout.colourType = type;
        layout.depth = depth;
        layout.interlaced = interlaced;
        if (type == PNG_COLOR_TYPE_PALETTE) {
            // The palette has an entry for every value the depth can hold, so no sample points
            // outside it. Red wraps at eight bits: entry 7 gives 280, stored as 24.
            for (int i = 0; i < (1 << depth); ++i) {
                layout.palette.push_back(
                    {static_cast<png_byte>(i * 40), static_cast<png_byte>(i), 7});
            }
            // PNG treats entries past the end of the alpha list as opaque, so here entry 0 is
            // clear, entry 1 partly so and the rest solid. Two values also fit the smallest
            // palette, that of depth 1.
            layout.paletteAlpha = {0, 200};
        }
        // The remainder keeps samples within the depth: the last pixel (8, 5) gives 40 + 15 = 55
        // in channel 0, which is 7 at depth 4 and 1 at depth 1.
        layout.sample = [depth](int x, int y, int c) {
            return static_cast<unsigned>((x * 5 + y * 3 + c) % (1 << std::min(depth, 15)));
        };
        s.push_back({"ok_png_" + name + ".png", EncodePng(layout)});
    };
    png("grey1", PNG_COLOR_TYPE_GRAY, 1, false);
    png("grey16", PNG_COLOR_TYPE_GRAY, 16, false);
    png("grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false);
    png("rgb16_interlaced", PNG_COLOR_TYPE_RGB, 16, true);
    png("rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
    png("palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, false);
    // The 3 x 17 picture goes with the EXIF orientations 5, 6 and 8, which swap width and height;
    // equal sides would hide the swap.
    s.push_back({"ok_png_exif6.png", EncodePngRgba(tall, true, ExifBlock(6, false))});

    s.push_back({"ok_jpeg.jpg", EncodeJpeg(opaque)});
    s.push_back({"ok_jpeg_progressive.jpg", EncodeJpeg(opaque, JpegOptions().Progressive())});
    s.push_back({"ok_jpeg_grey.jpg", EncodeJpeg(opaque, JpegOptions().Colours(JCS_GRAYSCALE))});
    s.push_back({"ok_jpeg_cmyk.jpg", EncodeJpeg(alpha, JpegOptions().Colours(JCS_CMYK))});
    s.push_back({"ok_jpeg_ycck.jpg", EncodeJpeg(alpha, JpegOptions().Colours(JCS_YCCK))});
    // 300 bytes of value 9 are no valid ICC profile, yet the seed is marked sound: the picture has
    // to load in spite of its profile.
    s.push_back({"ok_jpeg_exif8_icc.jpg",
                 EncodeJpeg(tall, JpegOptions().App1(ExifBlock(8, true)).Icc(Bytes(300, 9)))});

    s.push_back({"ok_webp_lossless.webp", EncodeWebp(alpha, true)});
    s.push_back({"ok_webp_lossy.webp", EncodeWebp(opaque, false)});
    s.push_back({"ok_webp_lossy_alpha.webp", EncodeWebp(alpha, false)});
    s.push_back({"ok_webp_chunks.webp",
                 WebpWithChunks(EncodeWebp(tall, true), Bytes(100, 3), ExifBlock(5, false))});
    s.push_back({"ok_webp_animated.webp",
                 EncodeWebpAnimation({alpha, PatternRgba(9, 6, true, 50)}, false)});

    auto tiff = [&](std::string name, int bits, int samples, int photometric, int extra,
                    int compression, bool planes, int tile) {
        TiffSpec layout;
        layout.width = 9;
        layout.height = 6;
        layout.bits = bits;
        layout.samples = samples;
        layout.photometric = photometric;
        layout.extra = extra;
        layout.compression = compression;
        layout.planes = planes;
        layout.tileSide = tile;
        // Orientation 3 is a half turn, so the sides stay as they are for every seed made here.
        layout.orientation = 3;
        if (photometric == PHOTOMETRIC_PALETTE) {
            // TIFF stores all reds, then all greens, then all blues, hence three runs of 1 << bits
            // values. At 4 bits that is 48 entries, the last being 47 * 97 = 4559.
            for (int i = 0; i < 3 * (1 << bits); ++i)
                layout.colourMap.push_back(static_cast<std::uint16_t>(i * 97));
        }
        layout.sample = [bits](int x, int y, int c) {
            return static_cast<unsigned>((x * 7 + y * 11 + c * 5) % (1 << bits));
        };
        s.push_back({"ok_tiff_" + name + ".tif", EncodeTiff(layout)});
    };
    tiff("rgb8_lzw", 8, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW, false, 0);
    tiff("rgba16_assoc", 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_ADOBE_DEFLATE,
         false, 0);
    tiff("grey_alpha8_planes", 8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA,
         COMPRESSION_PACKBITS, true, 0);
    tiff("grey16", 16, 1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_NONE, false, 0);
    // TIFF tile sides are multiples of 16, so this 9 x 6 picture fills only part of a single tile
    // and the rest is padding to be dropped.
    tiff("rgb8_tiled", 8, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_NONE, false, 16);
    tiff("palette4", 4, 1, PHOTOMETRIC_PALETTE, -1, COMPRESSION_NONE, false, 0);

    // The inner function outlives this call, so it must hold seed by value. Results run from 0 to
    // 7, matching the eight colours of the global map.
    const auto indices = [](int seed) {
        return [seed](int x, int y) { return (x * 3 + y * 5 + seed) % 8; };
    };
    s.push_back({"ok_gif_still.gif",
                 MakeGif({.width = 9,
                          .height = 6,
                          .globalMap = GifColours(8),
                          .frames = {{.width = 9, .height = 6, .index = indices(0)}}})});
    {
        GifPlan gif{.width = 12, .height = 9, .globalMap = GifColours(8), .loops = 0};
        // The second frame's six rows are enough to use all four GIF interlace passes, stored in
        // the order 0, 4, 2, 1, 3, 5. The third overhangs the 12 x 9 canvas, reaching 6 + 8 = 14
        // across and 4 + 8 = 12 down, so a reader has to clip it.
        gif.frames = {
            {.width = 12,
             .height = 9,
             .transparent = 7,
             .disposal = DISPOSE_DO_NOT,
             .delay = 5,
             .index = indices(1)},
            {.left = 2,
             .top = 1,
             .width = 5,
             .height = 6,
             .interlaced = true,
             .localMap = GifColours(4, 9),
             .transparent = 0,
             .disposal = DISPOSE_PREVIOUS,
             .index = indices(2)},
            {.left = 6,
             .top = 4,
             .width = 8,
             .height = 8,
             .disposal = DISPOSE_BACKGROUND,
             .delay = 20,
             .index = indices(3)},
        };
        s.push_back({"ok_gif_animated.gif", MakeGif(gif)});
    }
    {
        // Unlike GIF's, these frames must stay inside the canvas, as APNG demands. The last one
        // ends exactly at its corner: 6 + 3 = 9 and 1 + 5 = 6.
        ApngPlan apng{.width = 9, .height = 6};
        apng.frames = {
            {.pixels = alpha},
            {.pixels = PatternRgba(4, 3, true, 5),
             .left = 2,
             .top = 1,
             .dispose = kApngDisposePrevious,
             .blend = kApngBlendOver,
             .parts = 2},
            {.pixels = PatternRgba(3, 5, true, 7),
             .left = 6,
             .top = 1,
             .dispose = kApngDisposeBackground},
        };
        s.push_back({"ok_apng.png", MakeApng(apng)});
        // The same three frames are encoded again, now with a separate still picture as the
        // default image.
        apng.defaultImage = opaque;
        apng.colourType = PNG_COLOR_TYPE_PALETTE;
        apng.interlaced = true;
        s.push_back({"ok_apng_default_image_palette_interlaced.png", MakeApng(apng)});
    }

    // Larger sides, and colour information of every kind.
    const Rgba wide = PatternRgba(300, 200, true, 7);
    const Rgba wideOpaque = PatternRgba(300, 200, false, 8);
    const Bytes rgbProfile = RgbProfile();
    const Bytes greyProfile = LinearGreyProfile();
    // A small table: a seed's profile is converted with on every run.
    const Bytes cmykProfile = CmykProfile(5);
    s.push_back({"ok_bmp_wide.bmp", BmpWriter(300, 200).File()});
    s.push_back({"ok_png_wide_rgba.png", EncodePngRgba(wide)});
    {
        PngLayout layout;
        layout.width = 300;
        layout.height = 200;
        layout.colourType = PNG_COLOR_TYPE_RGB;
        layout.icc = rgbProfile;
        // PNG stores gamma and chromaticities times 100000, so 45455 is about 1 / 2.2. The profile
        // is present as well, and by PNG's rules it takes precedence over both.
        layout.colour = {
            45455,
            std::array<std::uint32_t, 8>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000},
            std::nullopt};
        layout.interlaced = true;
        layout.sample = [&](int x, int y, int c) { return unsigned{wideOpaque.At(x, y)[c]}; };
        s.push_back({"ok_png_wide_icc_gama_chrm_interlaced.png", EncodePng(layout)});
        // The layout is reused for three files, so whatever the previous one set must be cleared
        // or replaced before the next is encoded.
        layout.icc.clear();
        layout.colour = {std::nullopt, std::nullopt, 0};
        layout.interlaced = false;
        s.push_back({"ok_png_wide_srgb.png", EncodePng(layout)});
        // The sample function is kept, so grey takes its values from the pixel's first channel. A
        // gamma of 100000 means linear, in keeping with the linear grey profile.
        layout.colourType = PNG_COLOR_TYPE_GRAY;
        layout.icc = greyProfile;
        layout.colour = {100000, std::nullopt, std::nullopt};
        s.push_back({"ok_png_wide_grey_icc.png", EncodePng(layout)});
    }
    s.push_back({"ok_jpeg_wide_icc.jpg", EncodeJpeg(wideOpaque, JpegOptions().Icc(rgbProfile))});
    s.push_back({"ok_jpeg_wide_progressive_grey_icc.jpg",
                 EncodeJpeg(wideOpaque,
                            JpegOptions().Progressive().Colours(JCS_GRAYSCALE).Icc(greyProfile))});
    s.push_back(
        {"ok_jpeg_cmyk_icc.jpg",
         EncodeJpeg(PatternRgba(40, 30, true), JpegOptions().Colours(JCS_CMYK).Icc(cmykProfile))});
    s.push_back({"ok_webp_wide_lossy_icc.webp",
                 WebpWithChunks(EncodeWebp(wideOpaque, false), rgbProfile, ExifBlock(3, false))});
    s.push_back({"ok_webp_wide_lossless.webp", EncodeWebp(wide, true)});
    // WebP stores frame offsets halved, so both have to be even, as 10 and 6 are.
    s.push_back(
        {"ok_webp_animation_on_canvas.webp", AnimationOnCanvas(64, PatternRgba(9, 7), 10, 6)});
    {
        TiffSpec layout;
        layout.width = 300;
        layout.height = 200;
        layout.compression = COMPRESSION_LZW;
        // 200 rows make 13 strips, the last holding only 8 rows.
        layout.rowsPerStrip = 16;
        layout.icc = rgbProfile;
        layout.sample = [&](int x, int y, int c) { return unsigned{wideOpaque.At(x, y)[c]}; };
        s.push_back({"ok_tiff_wide_lzw_icc.tif", EncodeTiff(layout)});
        // Compression, strip height and sample function carry over. The function still reads the
        // 300 x 200 pattern, so the new sides must not exceed those; with four samples it also
        // reads each pixel's fourth byte.
        layout.width = 40;
        layout.height = 30;
        layout.samples = 4;
        layout.photometric = PHOTOMETRIC_SEPARATED;
        layout.icc = cmykProfile;
        s.push_back({"ok_tiff_cmyk_icc.tif", EncodeTiff(layout)});
    }

    // Not read (see image/PictureReader.h), refused as no kind read here.
    s.push_back({"bad_heic.heic", EncodeHeif(opaque, heif_compression_HEVC), false});

    // Damaged: each sound kind cut in half, and a PNG with a wrong checksum.
    const std::size_t sound = s.size();
    // The bound is taken beforehand because the body appends to the same list; testing s.size()
    // instead would cut the cuts without end. The HEIC seed is within the bound and gets a cut
    // copy too.
    for (std::size_t i = 0; i < sound; ++i) {
        // A copy, so the intact seed keeps its full length. Halving rounds down: 101 bytes leave
        // 50.
        Bytes cut = s[i].bytes;
        cut.resize(cut.size() / 2);
        s.push_back({"bad_cut_" + s[i].name, cut, false});
    }
    Bytes crc = EncodePngRgba(alpha);
    // The checksum starts at byte 29, after the signature (8), the chunk's length (4), its type
    // (4) and its data (13). Flipping a bit makes it wrong whatever its value was.
    crc[29] ^= 1;  // inside IHDR's checksum
    s.push_back({"bad_png_checksum.png", crc, false});
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        // An existing directory is no error, and files already in it under other names stay there.
        std::filesystem::create_directories(dir);
        const std::vector<Seed> seeds = Seeds();
        int failures = 0;
        for (const Seed& seed : seeds) {
            // Written before it is tested, so a seed that fails to load is on disk to look at.
            WriteBytes(dir / seed.name, seed.bytes);
            if (seed.sound && !quellix::DecodePictureBytes(seed.bytes).Loaded()) {
                std::fprintf(stderr, "sound seed %s does not load\n", seed.name.c_str());
                ++failures;
            }
        }
        std::printf("%zu seeds in %s\n", seeds.size(), dir.c_str());
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
