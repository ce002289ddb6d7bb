// The BMP reader against files built byte by byte: sound pictures of every row
// padding, longer headers and top-down rows load to their exact bytes; damaged
// and foreign files are refused with the message that says what is wrong, an
// empty buffer and a 0 x 0 size, without reading past the file or allocating
// what it does not hold. Each byte-built row runs both from a file and from
// memory. The file reader's pieces, progress and cancel are driven through the
// read seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureMessages.h"
#include "seams/Allocation.h"
#include "seams/FileRead.h"
#include "seams/MessageBox.h"
#include "support/BmpWriter.h"
#include "support/MessageRecorder.h"
#include "support/ReadGate.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using quellix::test::BmpWriter;
using quellix::test::PreadStub;
using quellix::test::ReaderWithoutPrivileges;
using quellix::test::ReversedRows;
using quellix::test::SystemPreadv;
using quellix::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct Expect {
    bool ok = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<std::string_view> message;
    Bytes pixels;
};

Expect Loads(std::int32_t width, std::int32_t height, Bytes pixels) {
    return {true, width, height, std::nullopt, std::move(pixels)};
}
Expect Refused(std::string_view message) { return {false, 0, 0, message, {}}; }

// What ctest shows after each row's name.
void PrintTo(const Expect& expect, std::ostream* os) {
    if (expect.ok) {
        *os << "loads " << expect.width << "x" << expect.height;
    } else {
        *os << "refused: " << expect.message.value_or("(no message)");
    }
}

// A picture as a file records it, upright.
Expect LoadsAsWritten(const BmpWriter& bmp, std::int32_t width, std::int32_t height) {
    return Loads(width, height, bmp.Rows());
}
Expect LoadsFlipped(const BmpWriter& bmp, std::int32_t width, std::int32_t height) {
    return Loads(width, height, ReversedRows(bmp.Rows(), bmp.Stride()));
}

using MessageLog = quellix::test::MessageRecorder;

std::vector<std::string> MessagesOf(const Expect& expect) {
    if (!expect.message) return {};
    return {std::string(*expect.message)};
}

// Ends an armed allocation failure however the test leaves.
struct AllocationFailureOff {
    ~AllocationFailureOff() { quellix::FailAllocationAfter(-1); }
};

// Runs one load with outputs that hold stale values, and compares everything.
// A refusal must come before anything is allocated: for refused rows the first
// allocation is made to fail, which would show as no message and the header's
// size instead of the refusal expected.
void Check(const Expect& expect,
           const std::function<bool(std::int32_t&, std::int32_t&, quellix::PixelBuffer&)>& load) {
    MessageLog log;
    std::int32_t width = -7;
    std::int32_t height = -7;
    quellix::PixelBuffer pixels(new std::uint8_t[4]{});
    const AllocationFailureOff off;
    if (!expect.ok) quellix::FailAllocationAfter(0);
    const bool ok = load(width, height, pixels);

    EXPECT_EQ(ok, expect.ok);
    EXPECT_EQ(width, expect.width);
    EXPECT_EQ(height, expect.height);
    EXPECT_EQ(log.texts, MessagesOf(expect));
    if (!expect.ok) {
        EXPECT_EQ(pixels, nullptr);
        return;
    }
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(expect.pixels.size(),
              quellix::BmpRowStride(width) * static_cast<std::size_t>(height));
    EXPECT_EQ(Bytes(pixels.get(), pixels.get() + expect.pixels.size()), expect.pixels);
}

// ---------------------------------------------------------------------------
// Files built in memory.

// The first bytes of a PNG file: its signature and the start of its header chunk.
Bytes PngStart() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
            'R',  0,   0,   0,   3,    0,    0,    0,    2, 8, 2, 0,  0,   0};
}

// A complete 3 x 2 picture with the 12-byte core header (16-bit width and
// height, planes, bit count): 14 + 12 + 2 rows of 12 bytes = 50 bytes.
Bytes CoreHeaderFile() {
    Bytes file = {'B', 'M', 50, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0,
                  0,   12,  0,  0, 0, 3, 0, 2, 0, 1, 0,  24, 0};
    const Bytes rows = quellix::test::PatternRows(3, 2);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

struct ByteCase {
    std::string name;
    Bytes file;
    Expect expect;
};
void PrintTo(const ByteCase& row, std::ostream* os) { PrintTo(row.expect, os); }

std::vector<ByteCase> ByteCases() {
    std::vector<ByteCase> cases;
    auto add = [&cases](std::string name, Bytes file, Expect expect) {
        cases.push_back({std::move(name), std::move(file), std::move(expect)});
    };

    // Every row padding: 3, 2, 1 and 0 bytes, and the built-in picture's width.
    for (const std::int32_t width : {1, 2, 3, 4, 5, 700}) {
        const BmpWriter up(width, 3);
        add("width_" + std::to_string(width) + "_bottom_up", up.File(),
            LoadsAsWritten(up, width, 3));
        const BmpWriter down(width, -3);
        add("width_" + std::to_string(width) + "_top_down", down.File(),
            LoadsFlipped(down, width, 3));
    }
    // Top-down rows are turned upright block by block as they are read (blocks
    // of 256 KiB, read in pieces of at most 256 KiB): one row; an even count; a one-pixel
    // column over two blocks, the second one short; rows wider than the 4 KiB
    // swap chunk; rows filling several blocks with a remainder; a row wider
    // than a block; a row wider than a read piece.
    {
        struct Shape {
            const char* name;
            std::int32_t width;
            std::int32_t rows;
        };
        for (const Shape shape :
             {Shape{"width_7_one_row", 7, 1}, Shape{"width_3_rows_2", 3, 2},
              Shape{"width_1_rows_70001", 1, 70001}, Shape{"width_1500_rows_5", 1500, 5},
              Shape{"width_5000_rows_40", 5000, 40}, Shape{"width_90001_rows_3", 90001, 3},
              Shape{"width_400000_rows_2", 400000, 2}}) {
            const BmpWriter down(shape.width, -shape.rows);
            add(std::string("top_down_") + shape.name, down.File(),
                LoadsFlipped(down, shape.width, shape.rows));
        }
        const BmpWriter up(700, 600);  // 1.26 MB: more than one read piece
        add("bottom_up_over_one_piece", up.File(), LoadsAsWritten(up, 700, 600));
    }
    // Spelled out: width 2 stores 6 pixel bytes and 2 padding bytes a row.
    add("top_down_bytes_spelled_out",
        BmpWriter(2, -2)
            .Rows({1, 2, 3, 4, 5, 6, 0xA1, 0xA2, 7, 8, 9, 10, 11, 12, 0xB1, 0xB2})
            .File(),
        Loads(2, 2, {7, 8, 9, 10, 11, 12, 0xB1, 0xB2, 1, 2, 3, 4, 5, 6, 0xA1, 0xA2}));
    {
        const BmpWriter one(1, 1);
        add("single_pixel", one.File(), Loads(1, 1, {1, 8, 15, 0xF0}));
    }

    // Rows start at bfOffBits, whatever lies between the headers and them.
    {
        const BmpWriter gap = BmpWriter(3, 2).Gap(6);
        add("header_40_offset_60", gap.File(), LoadsAsWritten(gap, 3, 2));
        const BmpWriter v4 = BmpWriter(5, 2).InfoHeader(108).Gap(6);
        add("header_108_offset_128", v4.File(), LoadsAsWritten(v4, 5, 2));
        const BmpWriter v5 = BmpWriter(3, -2).InfoHeader(124).Gap(10);
        add("header_124_offset_148_top_down", v5.File(), LoadsFlipped(v5, 3, 2));
        const BmpWriter os2 = BmpWriter(2, 2).InfoHeader(64);
        add("header_64_os2", os2.File(), LoadsAsWritten(os2, 2, 2));
        const BmpWriter v3 = BmpWriter(2, 2).InfoHeader(56);
        add("header_56", v3.File(), LoadsAsWritten(v3, 2, 2));
    }

    // bfSize is not the file's length; the real length decides.
    {
        const BmpWriter small = BmpWriter(3, 2).FileSizeField(55);
        add("bfSize_smaller_than_file", small.File(), LoadsAsWritten(small, 3, 2));
        const BmpWriter large = BmpWriter(3, 2).FileSizeField(1'000'000);
        add("bfSize_larger_than_file", large.File(), LoadsAsWritten(large, 3, 2));
        const BmpWriter trailing = BmpWriter(3, 2).Trailing(100);
        add("bytes_after_last_row_ignored", trailing.File(), LoadsAsWritten(trailing, 3, 2));
    }

    // Not a BMP at all, empty, or promising no pixel data.
    add("empty_file", {}, Refused(quellix::kEmptyFileMessage));
    add("one_byte", {'B'}, Refused(quellix::kBmpNotBmpMessage));
    add("png_file", PngStart(), Refused(quellix::kBmpNotBmpMessage));
    {
        const std::string_view text = "Pictures to keep:\n- holidays\n- the cat\n";
        add("text_file_named_bmp", Bytes(text.begin(), text.end()),
            Refused(quellix::kBmpNotBmpMessage));
    }
    add("signature_BA", BmpWriter(3, 2).Signature(0x4142).File(),
        Refused(quellix::kBmpNotBmpMessage));
    add("signature_byte_swapped", BmpWriter(3, 2).Signature(0x424D).File(),
        Refused(quellix::kBmpNotBmpMessage));
    add("bfSize_equals_bfOffBits", BmpWriter(3, 2).FileSizeField(54).File(),
        Refused(quellix::kBmpNoPixelDataMessage));
    // The rows are all there; the header still promises none.
    add("bfSize_below_bfOffBits_rows_present", BmpWriter(3, 2).FileSizeField(20).File(),
        Refused(quellix::kBmpNoPixelDataMessage));
    add("bfSize_zero", BmpWriter(3, 2).FileSizeField(0).File(),
        Refused(quellix::kBmpNoPixelDataMessage));
    add("bfSize_minus_bfOffBits_negative_as_int32",
        BmpWriter(3, 2).FileSizeField(0x8000'0036u).File(),
        Refused(quellix::kBmpNoPixelDataMessage));

    // Bit counts other than 24.
    for (const std::uint16_t bits : {1, 8, 16, 32}) {
        add("bit_count_" + std::to_string(bits), BmpWriter(3, 2).BitCount(bits).File(),
            Refused(quellix::kBmpOnly24BitMessage));
    }
    // The header's kind is judged before bfSize: an 8-bit file whose bfSize
    // covers only its headers, and an OS/2 1.x file whose bfSize counts its
    // two headers (26 bytes) as such files do, are of kinds not read here.
    add("bit_count_8_bfSize_equals_headers", BmpWriter(3, 2).BitCount(8).FileSizeField(54).File(),
        Refused(quellix::kBmpOnly24BitMessage));
    {
        Bytes os2 = CoreHeaderFile();
        os2[2] = 26;
        add("core_header_bfSize_equals_headers", os2, Refused(quellix::kBmpUnknownHeaderMessage));
    }
    add("compression_1_bfSize_equals_headers",
        BmpWriter(3, 2).Compression(1).FileSizeField(54).File(),
        Refused(quellix::kBmpCompressedMessage));
    // 30000 x 30000: 2.7 GB of rows, so bfSize reads as negative in 32 bits;
    // the picture is too large whatever the file's length.
    add("size_past_2_GB_bfSize_as_written",
        BmpWriter(3, 2).Width(30000).Height(30000).FileSizeField(54u + 90000u * 30000u).File(),
        Refused(quellix::kTooLargeMessage));

    // Cut inside the headers.
    add("cut_after_signature", BmpWriter(3, 2).TruncateTo(2).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));
    add("cut_inside_file_header", BmpWriter(3, 2).TruncateTo(13).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));
    add("file_header_only", BmpWriter(3, 2).TruncateTo(14).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));
    add("cut_inside_info_header", BmpWriter(3, 2).TruncateTo(53).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));
    add("cut_inside_124_byte_header", BmpWriter(3, 2).InfoHeader(124).TruncateTo(100).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));

    // Cut inside the rows: every stored byte, padding included, must be there.
    add("last_pixel_byte_missing", BmpWriter(3, 2).DropLast(4).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));
    add("last_row_padding_missing", BmpWriter(1, 2).DropLast(1).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));
    add("last_row_missing_top_down", BmpWriter(5, -3).DropLast(16).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));
    add("no_rows_at_all", BmpWriter(3, 2).TruncateTo(54).FileSizeField(100).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));
    // Fits in 32 bits, but the 66-byte file backs almost none of its 300 MB.
    add("huge_size_on_tiny_file", BmpWriter(3, 1).Width(10000).Height(10000).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));

    // Sizes.
    add("width_0", BmpWriter(3, 2).Width(0).File(), Refused(quellix::kBmpEmptySizeMessage));
    add("height_0", BmpWriter(3, 2).Height(0).File(), Refused(quellix::kBmpEmptySizeMessage));
    add("negative_width", BmpWriter(3, 2).Width(-3).File(), Refused(quellix::kBmpEmptySizeMessage));
    add("height_int32_min", BmpWriter(3, 2).Height(kInt32Min).File(),
        Refused(quellix::kTooLargeMessage));
    add("width_int32_max", BmpWriter(3, 1).Width(kInt32Max).File(),
        Refused(quellix::kTooLargeMessage));
    add("width_times_height_times_3_overflows", BmpWriter(3, 2).Width(65536).Height(32768).File(),
        Refused(quellix::kTooLargeMessage));
    add("same_overflow_top_down", BmpWriter(3, 2).Width(65536).Height(-32768).File(),
        Refused(quellix::kTooLargeMessage));
    // 3 * 600e6 fits in int32; the padded 4 * 600e6 does not.
    add("padded_rows_overflow", BmpWriter(1, 1).Height(600'000'000).File(),
        Refused(quellix::kTooLargeMessage));

    // bfOffBits.
    add("offset_into_info_header", BmpWriter(3, 2).PixelOffset(53).File(),
        Refused(quellix::kBmpBadOffsetMessage));
    add("offset_zero", BmpWriter(3, 2).PixelOffset(0).File(),
        Refused(quellix::kBmpBadOffsetMessage));
    add("offset_into_124_byte_header", BmpWriter(3, 2).InfoHeader(124).PixelOffset(100).File(),
        Refused(quellix::kBmpBadOffsetMessage));
    // The 3 x 2 file is 78 bytes long; bfSize is raised to keep the sign test passing.
    add("offset_past_end", BmpWriter(3, 2).PixelOffset(79).FileSizeField(1000).File(),
        Refused(quellix::kBmpBadOffsetMessage));
    // bfSize - bfOffBits = 0x110 passes the sign test; offset + length wraps in 32 bits.
    add("offset_wraps", BmpWriter(3, 2).PixelOffset(0xFFFF'FFF0u).FileSizeField(0x100).File(),
        Refused(quellix::kBmpBadOffsetMessage));
    add("offset_at_end", BmpWriter(3, 2).PixelOffset(78).FileSizeField(1000).File(),
        Refused(quellix::kBmpTruncatedPixelsMessage));

    // biSize that cannot be the layout read, or no known header at all.
    for (const std::uint32_t size : {0u, 12u, 39u, 41u, 0xFFFF'FFFFu}) {
        add("biSize_" + std::to_string(size), BmpWriter(3, 2).InfoSizeField(size).File(),
            Refused(quellix::kBmpUnknownHeaderMessage));
    }
    // A whole file of the 12-byte core kind is of a kind not read here, not damaged.
    add("core_header_complete_50_bytes", CoreHeaderFile(),
        Refused(quellix::kBmpUnknownHeaderMessage));
    // A known size that the file does not hold.
    add("biSize_124_in_40_byte_file", BmpWriter(3, 1).InfoSizeField(124).PixelOffset(54).File(),
        Refused(quellix::kBmpTruncatedHeaderMessage));

    for (const std::uint16_t planes : {0, 2}) {
        add("planes_" + std::to_string(planes), BmpWriter(3, 2).Planes(planes).File(),
            Refused(quellix::kBmpPlanesMessage));
    }
    for (const std::uint32_t compression : {1u, 3u, 4u, 5u}) {
        add("compression_" + std::to_string(compression),
            BmpWriter(3, 2).Compression(compression).File(),
            Refused(quellix::kBmpCompressedMessage));
    }
    return cases;
}

class BmpBytes : public ::testing::TestWithParam<ByteCase> {
protected:
    TempDir m_dir;
};

TEST_P(BmpBytes, FromFile) {
    const fs::path path = m_dir.Write("case.bmp", GetParam().file);
    Check(GetParam().expect, [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
        return LoadBmpFile(path, w, h, p);
    });
}

TEST_P(BmpBytes, FromMemory) {
    const Bytes& file = GetParam().file;
    Check(GetParam().expect, [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
        return quellix::DecodeBmpBytes(file, w, h, p);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, BmpBytes, ::testing::ValuesIn(ByteCases()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// What only a file system can show.

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Why an open fails, as the system words it, in the message the user sees.
std::string CannotOpen(int error) {
    return std::string(quellix::kCannotOpenMessage) + std::strerror(error) + ".";
}

struct FileCase {
    std::string name;
    std::function<fs::path(const TempDir&)> make;
    std::optional<std::string> message;  // none: loads the small picture
};
void PrintTo(const FileCase& row, std::ostream* os) {
    *os << (row.message ? "refused: " + *row.message : std::string("loads"));
}

fs::path Sparse(const TempDir& dir, const BmpWriter& bmp) {
    const fs::path path = dir.Write("sparse.bmp", bmp.File());
    fs::resize_file(path, kFourGiB);
    return path;
}

std::vector<FileCase> FileCases() {
    const BmpWriter small(3, 2);
    // 32768 x 43690: 98304-byte rows, 4 GiB less 64 KiB of pixels, backed by the file.
    const BmpWriter huge = BmpWriter(1, 1).Width(32768).Height(43690);
    return {
        {"missing_file", [](const TempDir& dir) { return dir.path() / "absent.bmp"; },
         CannotOpen(ENOENT)},
        // Every user is refused, root included: see ReaderWithoutPrivileges.
        {"no_read_permission",
         [small](const TempDir& dir) {
             const fs::path path = dir.Write("locked.bmp", small.File());
             fs::permissions(path, fs::perms::none);
             return path;
         },
         CannotOpen(EACCES)},
        {"symlink_loop",
         [](const TempDir& dir) {
             fs::create_symlink("loop-b.bmp", dir.path() / "loop-a.bmp");
             fs::create_symlink("loop-a.bmp", dir.path() / "loop-b.bmp");
             return dir.path() / "loop-a.bmp";
         },
         CannotOpen(ELOOP)},
        {"directory",
         [](const TempDir& dir) {
             fs::create_directory(dir.path() / "folder.bmp");
             return dir.path() / "folder.bmp";
         },
         std::string(quellix::kNotRegularFileMessage)},
        // Opening a FIFO without a writer would block for ever.
        {"fifo",
         [](const TempDir& dir) {
             const fs::path path = dir.path() / "pipe.bmp";
             if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
             return path;
         },
         std::string(quellix::kNotRegularFileMessage)},
        {"sparse_4_GiB_whose_header_asks_for_4_GiB",
         [huge](const TempDir& dir) { return Sparse(dir, huge); },
         std::string(quellix::kTooLargeMessage)},
        // A whole valid 30000 x 30000 picture: its 2.7 GB are too large to load.
        {"sparse_30000x30000_complete",
         [](const TempDir& dir) {
             const std::uint64_t length = 54 + std::uint64_t{90000} * 30000;
             const BmpWriter headers = BmpWriter(1, 1)
                                           .Width(30000)
                                           .Height(30000)
                                           .FileSizeField(static_cast<std::uint32_t>(length))
                                           .TruncateTo(54);
             const fs::path path = dir.Write("whole.bmp", headers.File());
             fs::resize_file(path, length);
             return path;
         },
         std::string(quellix::kTooLargeMessage)},
        {"sparse_4_GiB_with_small_picture_first",
         [small](const TempDir& dir) { return Sparse(dir, small); }, std::nullopt},
        {"path_with_spaces_and_non_ascii_letters",
         [small](const TempDir& dir) {
             fs::create_directory(dir.path() / "mes images");
             return dir.Write(fs::path(u8"mes images") / u8"Ñandú über Ålesund.bmp", small.File());
         },
         std::nullopt},
    };
}

class BmpFiles : public ::testing::TestWithParam<FileCase> {
protected:
    TempDir m_dir;
};

TEST_P(BmpFiles, Load) {
    const fs::path path = GetParam().make(m_dir);
    // The unprivileged reader must still find the files it may read.
    fs::permissions(m_dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const Expect expect =
        GetParam().message ? Refused(*GetParam().message) : LoadsAsWritten(BmpWriter(3, 2), 3, 2);
    const ReaderWithoutPrivileges unprivileged;
    ASSERT_TRUE(unprivileged.Unprivileged()) << "cannot read as an unprivileged user";
    Check(expect, [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
        return LoadBmpFile(path, w, h, p);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, BmpFiles, ::testing::ValuesIn(FileCases()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Packed pictures, the built-in picture's layout: rows right after the header.

struct DibCase {
    std::string name;
    Bytes dib;
    Expect expect;
};
void PrintTo(const DibCase& row, std::ostream* os) { PrintTo(row.expect, os); }

std::vector<DibCase> DibCases() {
    const BmpWriter up(3, 2);
    const BmpWriter down(5, -2);
    const BmpWriter v5 = BmpWriter(2, 2).InfoHeader(124);
    return {
        {"bottom_up", up.Dib(), LoadsAsWritten(up, 3, 2)},
        {"top_down", down.Dib(), LoadsFlipped(down, 5, 2)},
        {"rows_after_124_byte_header", v5.Dib(), LoadsAsWritten(v5, 2, 2)},
        {"bit_count_8", BmpWriter(3, 2).BitCount(8).Dib(), Refused(quellix::kBmpOnly24BitMessage)},
        {"empty", {}, Refused(quellix::kBmpTruncatedHeaderMessage)},
        {"cut_inside_header", BmpWriter(3, 2).TruncateTo(39).Dib(),
         Refused(quellix::kBmpTruncatedHeaderMessage)},
        {"last_row_padding_missing", BmpWriter(3, 2).DropLast(1).Dib(),
         Refused(quellix::kBmpTruncatedPixelsMessage)},
        {"biSize_12", BmpWriter(3, 2).InfoSizeField(12).Dib(),
         Refused(quellix::kBmpUnknownHeaderMessage)},
    };
}

class BmpPacked : public ::testing::TestWithParam<DibCase> {};

TEST_P(BmpPacked, Decode) {
    const Bytes& dib = GetParam().dib;
    Check(GetParam().expect, [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
        return quellix::DecodeDibBytes(dib, w, h, p);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, BmpPacked, ::testing::ValuesIn(DibCases()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// A failed allocation: told, the header's size kept, no buffer.

class BmpAllocationFailure : public ::testing::Test {
protected:
    void SetUp() override { quellix::FailAllocationAfter(0); }
    void TearDown() override { quellix::FailAllocationAfter(-1); }
    TempDir m_dir;
};

TEST_F(BmpAllocationFailure, FileKeepsHeaderSize) {
    const fs::path path = m_dir.Write("case.bmp", BmpWriter(3, -2).File());
    Check({false, 3, 2, quellix::kOutOfMemoryMessage, {}},
          [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
              return LoadBmpFile(path, w, h, p);
          });
}

TEST_F(BmpAllocationFailure, PackedKeepsHeaderSize) {
    const Bytes dib = BmpWriter(700, 485).Dib();
    Check({false, 700, 485, quellix::kOutOfMemoryMessage, {}},
          [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
              return quellix::DecodeDibBytes(dib, w, h, p);
          });
}

// ---------------------------------------------------------------------------
// The caller's largest side: judged from the header, before any row is read.

TEST(BmpLimits, APicturePastTheLargestSideIsRefusedBeforeItsRowsAreRead) {
    const TempDir dir;
    const BmpWriter bmp(700, -600);
    const fs::path path = dir.Write("wide.bmp", bmp.File());
    const std::string tooLarge = "Too large for the driver (at most 650 pixels a side).";
    struct Case {
        std::int32_t maxSide;
        bool loads;
    };
    for (const Case c :
         {Case{699, false}, Case{650, false}, Case{599, false}, Case{700, true}, Case{0, true}}) {
        SCOPED_TRACE("largest side " + std::to_string(c.maxSide));
        std::uint64_t readPastHead = 0;
        const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
            if (offset >= quellix::kBmpHeadBytes) ++readPastHead;
            return SystemPreadv(fd, iov, count, offset);
        });
        quellix::PictureReadOptions limits;
        limits.maxSide = c.maxSide;
        limits.tooLargeMessage = tooLarge;
        const quellix::PictureRead fromFile =
            quellix::ReadBmpFile(path, quellix::CurrentPreadv(), limits);
        const quellix::PictureRead fromMemory = quellix::DecodeBmpFile(bmp.File(), limits);
        for (const quellix::PictureRead* read : {&fromFile, &fromMemory}) {
            EXPECT_EQ(read->Loaded(), c.loads);
            EXPECT_EQ(read->message, c.loads ? "" : tooLarge);
            EXPECT_EQ(read->picture.rows != nullptr, c.loads);
        }
        EXPECT_EQ(readPastHead > 0, c.loads);
        if (c.loads) {
            const std::uint8_t* rows = fromFile.picture.rows.get();
            EXPECT_EQ(Bytes(rows, rows + bmp.Rows().size()),
                      ReversedRows(bmp.Rows(), bmp.Stride()));
        }
    }
    // A picture too large to load at all says so, whatever the caller's limit.
    quellix::PictureReadOptions small;
    small.maxSide = 100;
    small.tooLargeMessage = tooLarge;
    const quellix::PictureRead huge =
        quellix::DecodeBmpFile(BmpWriter(3, 2).Width(30000).Height(30000).File(), small);
    EXPECT_EQ(huge.message, quellix::kTooLargeMessage);
}

// ---------------------------------------------------------------------------
// The file reader through the read seam: what a slow or failing file system
// does to it, its progress and its cancel.

class BmpFileReads : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(BmpFileReads, ShortAndInterruptedReadsStillLoadEveryByte) {
    const BmpWriter down(1500, -301);  // 1.35 MB of rows: blocks, pieces and a short last block
    const fs::path path = m_dir.Write("down.bmp", down.File());
    int calls = 0;
    const PreadStub stub([&calls](int fd, const iovec* iov, int count, std::uint64_t offset) {
        // Every third call is interrupted by a signal; the others give at
        // most 10,007 bytes, as a network file system may, stopping inside a
        // buffer.
        if (++calls % 3 == 0) {
            errno = EINTR;
            return ssize_t{-1};
        }
        std::vector<iovec> shorter;
        std::size_t left = 10'007;
        for (int i = 0; i < count && left > 0; ++i) {
            shorter.push_back({iov[i].iov_base, std::min(left, iov[i].iov_len)});
            left -= shorter.back().iov_len;
        }
        return SystemPreadv(fd, shorter.data(), static_cast<int>(shorter.size()), offset);
    });
    Check(LoadsFlipped(down, 1500, 301),
          [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
              return LoadBmpFile(path, w, h, p);
          });
    EXPECT_GT(calls, 100);
}

TEST_F(BmpFileReads, ReadErrorIsToldWithTheSystemsReason) {
    const fs::path path = m_dir.Write("bad-sector.bmp", BmpWriter(700, 600).File());
    for (const bool inHeader : {true, false}) {
        SCOPED_TRACE(inHeader ? "error in the headers" : "error in the rows");
        const PreadStub stub([inHeader](int fd, const iovec* iov, int count, std::uint64_t offset) {
            if (inHeader || offset > 500'000) {
                errno = EIO;
                return ssize_t{-1};
            }
            return SystemPreadv(fd, iov, count, offset);
        });
        Check(Refused(std::string(quellix::kCannotReadMessage) + std::strerror(EIO) + "."),
              [&](std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
                  // Allocations stay possible: the error in the rows comes after one.
                  quellix::FailAllocationAfter(-1);
                  return LoadBmpFile(path, w, h, p);
              });
    }
}

TEST_F(BmpFileReads, ProgressCountsEveryRowByteOnceAndCancelStopsBetweenPieces) {
    const BmpWriter down(2000, -700);  // 4.2 MB of rows: many pieces
    const fs::path path = m_dir.Write("down.bmp", down.File());
    const std::uint64_t total = down.Rows().size();

    std::vector<std::uint64_t> seen;
    quellix::PictureReadOptions options;
    quellix::PictureReadObserver& observer = options.observer;
    observer.progress = [&](std::uint64_t done, std::uint64_t of) {
        EXPECT_EQ(of, total);
        seen.push_back(done);
    };
    const quellix::PictureRead whole =
        quellix::ReadBmpFile(path, quellix::CurrentPreadv(), options);
    ASSERT_TRUE(whole.Loaded()) << whole.message;
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), total);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], 1u << 20);
    EXPECT_EQ(Bytes(whole.picture.rows.get(), whole.picture.rows.get() + total),
              ReversedRows(down.Rows(), down.Stride()));

    // Cancelled once a third is in: nothing more is read, nothing kept, nothing said.
    std::uint64_t readAfterCancel = 0;
    bool cancel = false;
    const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
        if (cancel) readAfterCancel += static_cast<std::uint64_t>(count);
        return SystemPreadv(fd, iov, count, offset);
    });
    observer.progress = [&](std::uint64_t done, std::uint64_t) { cancel = done * 3 >= total; };
    observer.cancelled = [&] { return cancel; };
    MessageLog log;
    const quellix::PictureRead cancelled =
        quellix::ReadBmpFile(path, quellix::CurrentPreadv(), options);
    EXPECT_EQ(cancelled.outcome, quellix::PictureRead::Outcome::kCancelled);
    EXPECT_EQ(cancelled.picture.rows, nullptr);
    EXPECT_TRUE(cancelled.message.empty());
    EXPECT_EQ(readAfterCancel, 0u);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(BmpFileReads, RefusalsComeBackAsTextAndAreNeverShownByTheReader) {
    MessageLog log;
    const fs::path path = m_dir.Write("eight.bmp", BmpWriter(3, 2).BitCount(8).File());
    const quellix::PictureRead read = quellix::ReadBmpFile(path, quellix::CurrentPreadv());
    EXPECT_EQ(read.outcome, quellix::PictureRead::Outcome::kRefused);
    EXPECT_EQ(read.message, quellix::kBmpOnly24BitMessage);
    EXPECT_TRUE(log.texts.empty());
}

}  // namespace
