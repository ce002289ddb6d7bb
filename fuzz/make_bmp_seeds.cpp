// Writes fuzz_bmp's starting corpus into a directory: sound pictures of the
// shapes the reader must get right, and the damaged headers that have broken
// BMP readers before, each built field by field with BmpWriter so that the
// name says which field is wrong. Fails if a sound seed no longer loads, since
// a corpus without a loading picture would leave the copying code unfuzzed.
//
//   fuzz_bmp_seeds <directory>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "tests/support/BmpWriter.h"

namespace {

using quellix::test::BmpWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

enum class Form { kFile, kDib };

struct Seed {
    std::string name;
    Bytes bytes;
    Form form = Form::kFile;
    bool sound = false;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> s;
    auto sound = [&s](std::string name, const BmpWriter& bmp) {
        s.push_back({"ok_" + name + ".bmp", bmp.File(), Form::kFile, true});
    };
    auto soundDib = [&s](std::string name, const BmpWriter& bmp) {
        s.push_back({"ok_" + name + ".dib", bmp.Dib(), Form::kDib, true});
    };
    auto bad = [&s](std::string name, const BmpWriter& bmp) {
        s.push_back({"bad_" + name + ".bmp", bmp.File(), Form::kFile, false});
    };
    auto badDib = [&s](std::string name, const BmpWriter& bmp) {
        s.push_back({"bad_" + name + ".dib", bmp.Dib(), Form::kDib, false});
    };

    // Every row padding (0 to 3 bytes), a wide picture, top-down rows, the
    // longer headers, and the slack that editors leave around the rows.
    for (int w = 1; w <= 5; ++w) sound("w" + std::to_string(w) + "x3", BmpWriter(w, 3));
    sound("700x3", BmpWriter(700, 3));
    sound("1x1", BmpWriter(1, 1));
    sound("topdown_5x3", BmpWriter(5, -3));
    sound("topdown_700x3", BmpWriter(700, -3));
    sound("topdown_1500x3", BmpWriter(1500, -3));  // rows longer than the flip's swap chunk
    // Top-down rows turned upright in 256 KiB blocks: a column over two
    // blocks, and a row wider than a block.
    sound("topdown_1x70001", BmpWriter(1, -70001));
    sound("topdown_90001x2", BmpWriter(90001, -2));
    for (std::uint32_t header : {52u, 56u, 64u, 108u, 124u})
        sound("header" + std::to_string(header), BmpWriter(3, 2).InfoHeader(header));
    sound("topdown_header124", BmpWriter(2, -2).InfoHeader(124));
    sound("gap_before_rows", BmpWriter(3, 2).Gap(10));
    sound("trailing_bytes", BmpWriter(3, 2).Trailing(7));
    sound("bfsize_too_small", BmpWriter(3, 2).FileSizeField(60));
    sound("bfsize_too_large", BmpWriter(3, 2).FileSizeField(100000));
    soundDib("w3x2", BmpWriter(3, 2));
    soundDib("topdown_4x3", BmpWriter(4, -3));
    soundDib("header124", BmpWriter(5, 2).InfoHeader(124));

    // Shorter than the headers.
    for (std::size_t n : {0u, 1u, 2u, 13u, 14u, 30u, 53u})
        bad("short_" + std::to_string(n), BmpWriter(2, 2).TruncateTo(n));
    bad("signature_MB", BmpWriter(2, 2).Signature(0x424D));
    s.push_back({"bad_png_start.bmp",
                 {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
                 Form::kFile,
                 false});
    {
        // A whole 3 x 2 file with the 12-byte core header: 50 bytes.
        Bytes core = {'B', 'M', 50, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0,
                      0,   12,  0,  0, 0, 3, 0, 2, 0, 1, 0,  24, 0};
        core.resize(50, 0x5A);
        s.push_back({"bad_core_header_complete.bmp", core, Form::kFile, false});
    }
    bad("signature_BA", BmpWriter(2, 2).Signature(0x4142));

    // Sizes whose byte counts wrap: stride * rows in 32 bits, width * 3 + 3
    // in 32 bits, stride * rows as a signed 64-bit count. Each comes with a
    // few bytes of rows, as a reader that trusts a wrapped size would see.
    bad("wrap32_w55555556x3", BmpWriter(3, 2).Width(0x55555556).Height(3));
    bad("wrap32_stride_w55555555", BmpWriter(3, 2).Width(0x55555555).Height(1));
    bad("wrap32_w65536x65536", BmpWriter(3, 2).Width(65536).Height(65536));
    bad("wrap32_w40000000x4", BmpWriter(3, 2).Width(0x40000000).Height(4));
    bad("wrap32_topdown_w65536", BmpWriter(3, 2).Width(65536).Height(-65536));
    bad("wrap64_max_x_max", BmpWriter(3, 2).Width(kInt32Max).Height(kInt32Max));
    bad("wrap64_max_x_topdown_max", BmpWriter(3, 2).Width(kInt32Max).Height(-kInt32Max));

    // Huge pictures backed by a tiny file.
    bad("huge_100000x100000", BmpWriter(3, 2).Width(100000).Height(100000));
    bad("huge_1xmax", BmpWriter(3, 2).Width(1).Height(kInt32Max));
    bad("huge_maxx1", BmpWriter(3, 2).Width(kInt32Max).Height(1));
    // Rows of 71496 bytes: 30036 of them are the most the reader accepts to
    // allocate, 30037 one too many.
    bad("huge_largest_allowed", BmpWriter(3, 2).Width(23832).Height(30036));
    bad("huge_one_row_too_many", BmpWriter(3, 2).Width(23832).Height(-30037));

    // Sizes that are not pictures.
    bad("height_int32_min", BmpWriter(3, 2).Height(kInt32Min));
    bad("height_0", BmpWriter(3, 2).Height(0));
    bad("width_0", BmpWriter(3, 2).Width(0));
    bad("width_0_topdown", BmpWriter(3, 2).Width(0).Height(-2));
    bad("width_negative", BmpWriter(3, 2).Width(-3));
    bad("width_int32_min", BmpWriter(3, 2).Width(kInt32Min));

    // Rows that stop early.
    bad("rows_missing_last_byte", BmpWriter(3, 2).DropLast(1));
    bad("rows_missing_last_padding", BmpWriter(1, 2).DropLast(1));
    bad("rows_missing_one_row", BmpWriter(3, 2).DropLast(12));
    bad("rows_absent", BmpWriter(3, 2).TruncateTo(54));
    bad("rows_topdown_missing_byte", BmpWriter(700, -3).DropLast(1));

    // bfOffBits into the headers, at or past the end, and wrapping once
    // added to the row bytes or to the file's size.
    for (std::uint32_t at : {0u, 13u, 14u, 53u})
        bad("offset_" + std::to_string(at), BmpWriter(3, 2).PixelOffset(at));
    bad("offset_into_header108", BmpWriter(3, 2).InfoHeader(108).PixelOffset(54));
    {
        const std::size_t length = BmpWriter(3, 2).File().size();  // 54 + 2 rows of 12
        const auto end = static_cast<std::uint32_t>(length);
        bad("offset_at_end", BmpWriter(3, 2).PixelOffset(end));
        bad("offset_past_end", BmpWriter(3, 2).PixelOffset(end + 1));
        bad("offset_one_row_late", BmpWriter(3, 2).PixelOffset(54 + 12));
        bad("offset_wraps_with_rows", BmpWriter(3, 2).PixelOffset(kU32Max - 24 + 1));
        bad("offset_wraps_with_rows_8", BmpWriter(3, 2).PixelOffset(kU32Max - 24 + 9));
        bad("offset_wraps_with_size", BmpWriter(3, 2).PixelOffset(kU32Max - end + 1));
        bad("offset_max", BmpWriter(3, 2).PixelOffset(kU32Max));
    }
    // bfSize promising no pixel data, also once the difference wraps.
    bad("bfsize_0", BmpWriter(3, 2).FileSizeField(0));
    bad("bfsize_below_offset", BmpWriter(3, 2).FileSizeField(20));
    bad("bfsize_equals_offset", BmpWriter(3, 2).FileSizeField(54));
    bad("bfsize_max", BmpWriter(3, 2).FileSizeField(kU32Max));
    bad("bfsize_wraps_int32", BmpWriter(3, 2).FileSizeField(0x80000036u));

    // biSize: none, the core and short OS/2 headers, off by one around 40, a
    // known size the file does not hold, and sizes near 4 GiB.
    for (std::uint32_t size : {0u, 12u, 16u, 39u, 41u, 64u, 108u, 124u, 0x80000000u, kU32Max})
        bad("bisize_" + std::to_string(size), BmpWriter(3, 2).InfoSizeField(size));
    bad("bisize_124_file_ends_in_header", BmpWriter(1, 1).InfoSizeField(124));

    for (std::uint16_t planes : {0, 2, 3, 0xFFFF})
        bad("planes_" + std::to_string(planes), BmpWriter(3, 2).Planes(planes));
    for (std::uint16_t bits : {0, 1, 2, 4, 8, 16, 23, 25, 32, 48, 64, 0xFFFF})
        bad("bits_" + std::to_string(bits), BmpWriter(3, 2).BitCount(bits));
    // RLE8, RLE4, BITFIELDS, JPEG, PNG, ALPHABITFIELDS, CMYK, and nonsense.
    for (std::uint32_t compression : {1u, 2u, 3u, 4u, 5u, 6u, 11u, 0x80000000u, kU32Max})
        bad("compression_" + std::to_string(compression), BmpWriter(3, 2).Compression(compression));
    bad("planes_0_bits_32_compression_3", BmpWriter(3, 2).Planes(0).BitCount(32).Compression(3));

    // The packed form's own ways of being damaged.
    badDib("dib_short_39", BmpWriter(3, 2).TruncateTo(39));
    badDib("dib_header_longer_than_data", BmpWriter(1, 1).InfoSizeField(124));
    badDib("dib_rows_missing_byte", BmpWriter(3, 2).DropLast(1));
    badDib("dib_height_int32_min", BmpWriter(3, 2).Height(kInt32Min));
    badDib("dib_wrap32", BmpWriter(3, 2).Width(0x55555556).Height(3));
    badDib("dib_huge", BmpWriter(3, 2).Width(100000).Height(100000));
    badDib("dib_bits_32", BmpWriter(3, 2).BitCount(32));

    return s;
}

// A sound seed that no longer loads means BmpWriter or the reader changed
// under the corpus; say so rather than fuzz without the loading path.
bool Loads(const Seed& seed) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    quellix::PixelBuffer pixels;
    return seed.form == Form::kFile ? quellix::DecodeBmpBytes(seed.bytes, w, h, pixels)
                                    : quellix::DecodeDibBytes(seed.bytes, w, h, pixels);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const std::vector<Seed> seeds = Seeds();
        int failures = 0;
        for (const Seed& seed : seeds) {
            quellix::test::WriteBytes(dir / seed.name, seed.bytes);
            if (seed.sound && !Loads(seed)) {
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
