// Pictures of every kind written to files: a disk that fills up part way
// reports the system's reason for every kind and leaves neither a partial
// file nor a changed target; writes that take a byte at a time, or are
// interrupted, still give the whole file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "image/PictureEncoding.h"
#include "seams/AtomicFile.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/WriteStub.h"

namespace quellix::test {
namespace {

constexpr PictureFormat kFormats[] = {PictureFormat::Png,  PictureFormat::Bmp,  PictureFormat::Jpeg,
                                      PictureFormat::Webp, PictureFormat::Tiff, PictureFormat::Gif};

// Stream buffer iterators take the bytes raw, without skipping white space as formatted reads
// would. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sorted set, because directory iteration has no fixed order and two listings are compared for
// equality.
std::set<std::string> Listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::optional<std::string> Save(const Picture& picture, PictureFormat format,
                                const std::filesystem::path& target) {
    // The encoder's sink is the file's own write, so a failed write stops the encoder and its
    // reason comes back as the result. No value means the file was saved.
    return WriteFileAtomically(target, [&](const ByteSink& write) {
        return WritePicture(PictureRows(picture), format, {}, write);
    });
}

TEST(PictureFiles, AFullDiskGivesTheSystemsReasonForEveryKindAndLeavesTheOldFile) {
    const Picture picture = PatternPicture(900, 400, PixelLayout::Bgr24);
    const TempDir dir;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    for (PictureFormat format : kFormats) {
        // Encoded in memory first, to learn the length from which the points of failure are taken.
        const std::vector<std::uint8_t> whole = Encode(picture, format);
        const auto target = dir.Write("picture" + std::string(ExtensionOf(format)), old);
        const auto before = Listing(dir.path());
        // No byte, one byte, half the file and all but its last byte; the last shows that even the
        // final write's failure is noticed.
        for (std::size_t room :
             {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(ExtensionOf(format)) + ", disk full after " +
                         std::to_string(room) + " of " + std::to_string(whole.size()) + " bytes");
            // Made anew in each pass, so that each amount of room is counted from zero.
            const WriteStub full(FailingAfter(room));
            EXPECT_EQ(Save(picture, format, target), "No space left on device");
            EXPECT_EQ(ReadAll(target), old);
            // An unchanged listing shows that no temporary file stayed behind beside the target.
            EXPECT_EQ(Listing(dir.path()), before);
        }
    }
}

TEST(PictureFiles, WritesOfAByteAtATimeOrInterruptedGiveTheWholeFile) {
    const Picture picture = PatternPicture(300, 200, PixelLayout::Rgba32, Alpha::Varying);
    const TempDir dir;
    for (PictureFormat format : kFormats) {
        for (bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string(ExtensionOf(format)) + (interrupted ? ", interrupted" : ""));
            const auto target = dir.path() / ("picture" + std::string(ExtensionOf(format)));
            const WriteStub slow(OneByteAtATime(interrupted));
            EXPECT_EQ(Save(picture, format, target), std::nullopt);
            // Short writes must be continued from where they stopped, or bytes would be lost or
            // doubled here.
            EXPECT_EQ(ReadAll(target), Encode(picture, format));
        }
    }
}

}  // namespace
}  // namespace quellix::test
