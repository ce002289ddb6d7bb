// The files a user may pick that Load BMP refuses, each with the message the
// user must then see: one table for the dialog's tests and for the real
// program's. Each row makes its file (or what stands at its path) in a
// directory of the test's.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "support/BmpWriter.h"

namespace quellix::test {

struct RefusalCase {
    std::string name;
    // Makes the file in `dir` and returns the path the user picks.
    std::function<std::filesystem::path(const TempDir& dir)> make;
    std::string message;
    // The picture reads fine but its buffer cannot be had: made to fail
    // through the allocation seam, so only in-process.
    bool allocationFails = false;
    // Only root can read it: to be refused, it must be read without privileges.
    bool needsUnprivilegedReader = false;
    // A file chooser can pick it (it exists and is a regular file or a link to one).
    bool choosable = true;
};

// What the window says: the file's name before our own words; the fixed
// text "Onlys supports 24 bit BMPs" stays as it is.
inline std::string WindowText(const RefusalCase& row, const std::filesystem::path& path) {
    if (row.message == kBmpOnly24BitMessage) return row.message;
    return path.filename().string() + ": " + row.message;
}

inline std::string WithReason(std::string_view lead, int error) {
    return std::string(lead) + std::strerror(error) + ".";
}

inline std::vector<RefusalCase> RefusalCases() {
    namespace fs = std::filesystem;
    using Bytes = std::vector<std::uint8_t>;
    auto file = [](std::string name, Bytes bytes) {
        return [name = std::move(name), bytes = std::move(bytes)](const TempDir& dir) {
            return dir.Write(name, bytes);
        };
    };
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   0,   0,   8,    0,    0,    0,    8, 8, 2, 0,  0,   0};
    const std::string text = "Holiday pictures, to sort:\n- the beach\n- the cat\n";
    // A whole 3 x 2 picture with the 12-byte core header, 50 bytes.
    Bytes core = {'B', 'M', 50, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0,
                  0,   12,  0,  0, 0, 3, 0, 2, 0, 1, 0,  24, 0};
    const Bytes coreRows = PatternRows(3, 2);
    core.insert(core.end(), coreRows.begin(), coreRows.end());

    return {
        // Told by its content, whatever its name: a PNG that ends after its header.
        {"png_file_cut_after_its_header", file("picture.bmp", png), std::string(kPngCutMessage)},
        {"text_file_renamed_bmp", file("notes.bmp", Bytes(text.begin(), text.end())),
         std::string(kPictureUnknownKindMessage)},
        {"empty_file", file("empty.bmp", {}), std::string(kEmptyFileMessage)},
        {"no_read_permission",
         [](const TempDir& dir) {
             const fs::path path = dir.Write("locked.bmp", BmpWriter(8, 8).File());
             fs::permissions(path, fs::perms::none);
             return path;
         },
         WithReason(kCannotOpenMessage, EACCES), false, true},
        {"symlink_loop",
         [](const TempDir& dir) {
             fs::create_symlink("loop-b.bmp", dir.path() / "loop-a.bmp");
             fs::create_symlink("loop-a.bmp", dir.path() / "loop-b.bmp");
             return dir.path() / "loop-a.bmp";
         },
         WithReason(kCannotOpenMessage, ELOOP), false, false, false},
        {"deleted_after_choosing", [](const TempDir& dir) { return dir.path() / "gone.bmp"; },
         WithReason(kCannotOpenMessage, ENOENT), false, false, false},
        {"directory",
         [](const TempDir& dir) {
             fs::create_directory(dir.path() / "folder.bmp");
             return dir.path() / "folder.bmp";
         },
         std::string(kNotRegularFileMessage), false, false, false},
        {"bfSize_below_bfOffBits_rows_present",
         file("no-pixels.bmp", BmpWriter(8, 8).FileSizeField(20).File()),
         std::string(kBmpNoPixelDataMessage)},
        {"bit_count_16", file("sixteen.bmp", BmpWriter(8, 8).BitCount(16).File()),
         std::string(kBmpOnly24BitMessage)},
        {"core_header_complete_50_bytes", file("core.bmp", core),
         std::string(kBmpUnknownHeaderMessage)},
        {"rows_cut_short", file("cut.bmp", BmpWriter(8, 8).DropLast(5).File()),
         std::string(kBmpTruncatedPixelsMessage)},
        {"buffer_cannot_be_allocated", file("sound.bmp", BmpWriter(8, 8).File()),
         std::string(kOutOfMemoryMessage), true},
    };
}

}  // namespace quellix::test
