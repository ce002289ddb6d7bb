// The export that streams a file's rows through the displacement into the
// encoder: the same bytes as the displaced picture read whole gives, for
// every kind in (streamed or read whole) and every kind out, for pictures of
// one row or column and shorter than the displacement's reach; a read error
// or a cancel part way leaves nothing and says why; a large picture passes
// through a window of a few bands.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/PictureExport.h"
#include "displace/DisplacedRows.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "image/RowWindow.h"
#include "noise/RandomTable.h"
#include "seams/FileRead.h"
#include "support/AnimationMakers.h"
#include "support/BmpWriter.h"
#include "support/IccProfiles.h"
#include "support/PictureEncoders.h"

namespace quellix::test {
namespace {

// Both the byte comparison and the failure test loop over this list, so an output kind added to
// PictureFormat is not covered here until it is listed too.
constexpr PictureFormat kEveryFormat[] = {PictureFormat::Png,  PictureFormat::Bmp,
                                          PictureFormat::Jpeg, PictureFormat::Webp,
                                          PictureFormat::Tiff, PictureFormat::Gif};

// Drops the first character of the extension, because the callers build their file names as "out."
// plus this name and so supply the dot themselves.
std::string NameOf(PictureFormat format) { return std::string(ExtensionOf(format)).substr(1); }

// What the displaced picture read whole gives: the displacement over every
// row in memory, straight into the encoder.
Bytes Reference(const std::filesystem::path& file, const PictureToExport& pattern,
                PictureFormat format) {
    // A file that is refused gives empty bytes, as a failed encoding does below; a caller has to
    // rule out an empty result before it trusts a comparison.
    PictureRead read = ReadPictureFile(file, CurrentPreadv());
    if (!read.Loaded()) return {};
    const DisplacedRows rows(read.picture, pattern.table->Entries(), pattern.level, pattern.edges);
    Bytes bytes;
    // The options come from the same pattern, header and format as in Export, so that the two
    // paths differ in how the rows reach the encoder and not in what is asked of it.
    const EncodeOptions options = OptionsFor(pattern, HeaderOf(read.picture), format, std::nullopt);
    const bool written =
        WritePicture(rows, format, options, [&](std::span<const std::uint8_t> part) {
            // The parts are joined in the order they arrive, and the answer is true each time, so
            // this side never cuts the encoding short.
            bytes.insert(bytes.end(), part.begin(), part.end());
            return true;
        });
    // Whatever was collected before a failed encoding is dropped, so a partial file is never taken
    // for the expected one.
    return written ? bytes : Bytes{};
}

// When the file cannot be opened, only the reason in the outcome is filled in; streamed and
// peakBytes keep the defaults given here.
struct Streamed {
    ExportOutcome outcome;
    bool streamed = false;
    std::size_t peakBytes = 0;
};

// The file exported as the batch exports it: opened, its rows read while
// the encoder writes.
Streamed Export(const std::filesystem::path& file, const PictureToExport& pattern,
                PictureFormat format, const std::filesystem::path& target,
                const WorkProgress* progress = nullptr, unsigned threads = 0) {
    Streamed result;
    OpenedPicture opened = OpenPictureFile(file, CurrentPreadv());
    if (!opened.Opened()) {
        result.outcome.reason = opened.refusal.message;
        return result;
    }
    // The header is copied out before the reader is moved into the window on the next line; from
    // then on opened.reader must not be used, yet the options still need the header.
    const PictureHeader header = opened.reader->Header();
    // The window is told the order in which this format's encoder takes its rows, since a file can
    // only be streamed if it can deliver them in that order.
    RowWindow window(std::move(opened.reader), EncodedOrder(format));
    result.streamed = window.Streams();
    EncodeOptions options = OptionsFor(pattern, header, format, std::nullopt);
    options.threads = threads;
    result.outcome = ExportRows(window, pattern, target, format, options, progress);
    // The peak is read after ExportRows has returned, so it covers the whole export.
    result.peakBytes = window.PeakBytes();
    return result;
}

// The seed is fixed, so a failing case can be run again with the same table. Each test hands one
// such pattern to both Export and Reference, which therefore displace by the same entries.
PictureToExport PatternFor(std::int32_t width, std::int32_t height, int level,
                           EdgeMode edges = EdgeMode::kWrap, std::uint32_t seed = 11) {
    PictureToExport pattern;
    pattern.table = DrawRandomTableFor(width, height, seed);
    pattern.level = level;
    pattern.edges = edges;
    return pattern;
}

constexpr EdgeMode kBothEdges[] = {EdgeMode::kClamp, EdgeMode::kWrap};

class StreamedExport : public ::testing::Test {
protected:
    TempDir files;
};

// Exports every input with both edge modes to each of the six kinds, and compares each written
// file byte for byte with Reference. It also checks whether the rows streamed, since a silent fall
// back to reading whole would still give the right bytes.
TEST_F(StreamedExport, EveryKindInGivesWhatTheWholePictureGivesInEveryKindOut) {
    // The size divides evenly by little: at three bytes a pixel a BMP row is 999 bytes padded to
    // 1000, tiles of 64 leave 13 columns and 48 rows over, and strips of 7 rows end with one of 3.
    constexpr int kWidth = 333;
    constexpr int kHeight = 1200;
    const Rgba pattern = PatternRgba(kWidth, kHeight, true, 5);
    PngLayout interlaced;
    interlaced.width = kWidth;
    interlaced.height = kHeight;
    interlaced.interlaced = true;
    // The sampler holds a reference to pattern, and so do the layouts copied from it further down;
    // pattern has to outlive every encoding of them.
    interlaced.sample = [&](int x, int y, int c) { return unsigned{pattern.At(x, y)[c]}; };
    GifPlan gif;
    gif.width = kWidth;
    gif.height = kHeight;
    gif.globalMap = GifColours(64, 2);
    gif.frames.push_back({0, 0, kWidth, kHeight});
    // Blocks of 7 by 5 pixels share a colour, and the modulo keeps the index inside the map of 64:
    // the last pixel gives 47 + 239 = 286, which becomes 30.
    gif.frames.back().index = [](int x, int y) { return (x / 7 + y / 5) % 64; };
    // Grey 16-bit samples through a grey profile, row by row.
    PngLayout grey;
    grey.width = kWidth;
    grey.height = kHeight;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.depth = 16;
    grey.icc = LinearGreyProfile();
    // The mask folds the sum into 16 bits: at the last pixel 65404 + 73139 = 138543 becomes 7471.
    grey.sample = [](int x, int y, int) { return unsigned((x * 197 + y * 61) & 0xFFFF); };
    PngLayout palette;
    palette.width = kWidth;
    palette.height = kHeight;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 200; ++i) {
        // The third channel passes 255 and wraps in the cast, for example 40 * 7 = 280 becomes 24.
        palette.palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                                   static_cast<png_byte>(i * 7)});
    }
    // Fifty alphas for 200 colours: PNG treats the palette entries beyond its transparency list as
    // opaque, so the picture mixes half transparent and opaque pixels.
    palette.paletteAlpha = Bytes(50, 128);
    palette.sample = [](int x, int y, int) { return unsigned((x + 3 * y) % 200); };
    // Copied for its size and samples, with the interlacing switched off again. The turn is stored
    // behind the pixels, so it is not yet known when the first rows are decoded, and the case
    // below expects the picture to be read whole.
    PngLayout turnedAfter = interlaced;
    turnedAfter.interlaced = false;
    turnedAfter.exif = ExifBlock(6, false);
    turnedAfter.exifAfterPixels = true;
    // The counterpart: an orientation of 1 leaves the picture as it is and stands before the
    // pixels, so the mere presence of an eXIf chunk must not stop the streaming.
    PngLayout uprightBefore = turnedAfter;
    uprightBefore.exif = ExifBlock(1, false);
    uprightBefore.exifAfterPixels = false;
    TiffSpec tiles;
    tiles.width = kWidth;
    tiles.height = kHeight;
    tiles.tileSide = 64;
    tiles.sample = interlaced.sample;
    TiffSpec planes = tiles;
    // The copy came from the tiled layout; a tile side of 0 puts it back into strips.
    planes.tileSide = 0;
    planes.planes = true;
    planes.bits = 16;
    planes.samples = 4;
    planes.extra = EXTRASAMPLE_ASSOCALPHA;
    planes.rowsPerStrip = 7;
    planes.sample = [](int x, int y, int c) {
        // Premultiplied colours may not exceed their alpha. The alpha runs from 40000 to 59900 and
        // the colours stay below 40000, so every pixel is valid.
        return c == 3 ? 40000u + unsigned(x % 200) * 100 : unsigned(x * 97 + y * 13 + c) % 40000;
    };
    // This orientation puts the picture's last row first in the file and mirrors each row, so the
    // rows are not stored as the picture shows them.
    TiffSpec turned = tiles;
    turned.tileSide = 0;
    turned.orientation = ORIENTATION_BOTRIGHT;
    struct Case {
        const char* name;
        Bytes file;
        bool streams;         // rows read as they are wanted, or the picture read whole
        bool anyRow = false;  // read in either order (BMP's rows lie at known places)
    };
    // Interlaced PNG and progressive JPEG spread each region over several passes through the file,
    // so the top rows are not finished until late in it. A quarter turn makes one row out of a
    // column of the file. Such inputs are expected to be read whole.
    const Case inputs[] = {
        {"bottom-up BMP", BmpWriter(kWidth, kHeight).File(), true, true},
        {"top-down BMP", BmpWriter(kWidth, -kHeight).File(), true, true},
        {"PNG", EncodePngRgba(pattern), true},
        {"grey 16-bit PNG with a profile", EncodePng(grey), true},
        {"palette PNG", EncodePng(palette), true},
        {"PNG upright by its eXIf", EncodePng(uprightBefore), true},
        {"PNG turned by an eXIf after its pixels", EncodePng(turnedAfter), false},
        {"interlaced PNG", EncodePng(interlaced), false},
        {"JPEG", EncodeJpeg(pattern), true},
        {"grey JPEG", EncodeJpeg(pattern, JpegOptions().Colours(JCS_GRAYSCALE)), true},
        {"CMYK JPEG with a profile",
         EncodeJpeg(pattern, JpegOptions().Colours(JCS_CMYK).Icc(CmykProfile(5))), true},
        {"progressive JPEG", EncodeJpeg(pattern, JpegOptions().Progressive()), false},
        {"JPEG turned upside down", EncodeJpeg(pattern, JpegOptions().App1(ExifBlock(3, true))),
         false},
        {"JPEG turned a quarter", EncodeJpeg(pattern, JpegOptions().App1(ExifBlock(6, true))),
         false},
        {"lossless WebP", EncodeWebp(pattern, true), false},
        {"TIFF in strips", EncodeTiffRgba(pattern, true), true},
        {"TIFF in 16-bit planes, premultiplied", EncodeTiff(planes), true},
        {"TIFF turned by its orientation", EncodeTiff(turned), false},
        {"TIFF in tiles", EncodeTiff(tiles), false},
        {"GIF", MakeGif(gif), false},
    };
    for (const Case& input : inputs) {
        // The name carries no extension, so the kind has to be recognised from the content.
        const auto file = files.Write("in", input.file);
        const PictureRead read = ReadPictureFile(file, CurrentPreadv());
        ASSERT_TRUE(read.Loaded()) << input.name;
        for (const EdgeMode edges : kBothEdges) {
            // The table is drawn for the size as read, not for kWidth and kHeight, since a quarter
            // turn swaps the two.
            const PictureToExport exported =
                PatternFor(read.picture.width, read.picture.height, 100, edges);
            for (const PictureFormat format : kEveryFormat) {
                SCOPED_TRACE(std::string(input.name) + " to " + NameOf(format) + ", edges " +
                             std::string(EdgeModeKeyword(edges)));
                const auto target = files.path() / ("out." + NameOf(format));
                const Streamed streamed = Export(file, exported, format, target);
                // This has to stop the test: the target's name is used again for every input and
                // edge mode, so after a failed export the comparison could read a file left by an
                // earlier case.
                ASSERT_TRUE(streamed.outcome.written) << streamed.outcome.reason;
                // Rows stream where they come in the encoder's order, or in any.
                EXPECT_EQ(
                    streamed.streamed,
                    input.streams && (input.anyRow || EncodedOrder(format) == RowOrder::TopDown));
                const Bytes expected = Reference(file, exported, format);
                // Reference reports failure as empty bytes, which must not count as an expected
                // result.
                ASSERT_FALSE(expected.empty());
                // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of
                // the files.
                EXPECT_TRUE(ReadWholeFile(target) == expected) << "the bytes differ";
            }
        }
    }
}

// Pictures of one row or one column, shorter than the rows a lookup may
// reach, and at every kind of shift, clamped or wrapping: the window keeps
// what the edges need.
TEST_F(StreamedExport, ThinAndTinyPicturesStreamAsTheyReadWhole) {
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };
    const Size sizes[] = {{1, 1}, {1, 2},    {2, 1},    {1, 3000}, {3000, 1},
                          {5, 3}, {4000, 2}, {2, 4000}, {70, 900}};
    for (const Size& size : sizes) {
        // A negative height makes the BMP top-down. The pattern below still takes the positive
        // size.height, as the picture itself is the same size either way.
        for (const std::int32_t height : {size.height, -size.height}) {
            const auto file = files.Write("in.bmp", BmpWriter(size.width, height).File());
            for (const int level : {0, 37, 100}) {
                for (const EdgeMode edges : kBothEdges) {
                    const PictureToExport exported =
                        PatternFor(size.width, size.height, level, edges, 3);
                    // PNG takes its rows from the top and BMP does not, so with both signs of the
                    // height the file's order and the encoder's order agree in some cases and
                    // oppose each other in others.
                    for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp}) {
                        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(height) +
                                     " at level " + std::to_string(level) + ", edges " +
                                     std::string(EdgeModeKeyword(edges)) + ", to " +
                                     NameOf(format));
                        const auto target = files.path() / ("out." + NameOf(format));
                        const Streamed streamed = Export(file, exported, format, target);
                        ASSERT_TRUE(streamed.outcome.written) << streamed.outcome.reason;
                        EXPECT_TRUE(ReadWholeFile(target) == Reference(file, exported, format));
                    }
                }
            }
        }
    }
}

// A file system that fails once `good` bytes have been read.
class FailingReads {
public:
    explicit FailingReads(std::size_t good) {
        // The replacement serves every read that goes through CurrentPreadv while this object
        // lives, and it holds a pointer to the object.
        m_previous = SetPreadvTarget(
            [this, good](int fd, const iovec* iov, int count, std::uint64_t offset) -> ssize_t {
                // The count is checked before the read, so the read that crosses the limit still
                // succeeds in full and the next one fails. With a limit of 100 and reads of 64
                // bytes, two pass and the third fails.
                if (m_read >= good) {
                    errno = EIO;
                    return -1;
                }
                const ssize_t got = ::preadv(fd, iov, count, static_cast<off_t>(offset));
                // Zero at the end of the file adds nothing, and a failure's -1 must be kept out,
                // since as an unsigned size it would be a huge count.
                if (got > 0) m_read += static_cast<std::size_t>(got);
                return got;
            });
    }
    // Puts the earlier target back, so the failure ends with the scope of the object.
    ~FailingReads() { SetPreadvTarget(m_previous); }
    // A copy would put the target back a second time, while the installed function would go on
    // pointing at the first object.
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

private:
    PreadvFunction m_previous;
    // Atomic, so that reads made on different threads are all counted.
    std::atomic<std::size_t> m_read{0};
};

TEST_F(StreamedExport, AReadErrorOrACancelPartWayLeavesNothingAndSaysWhy) {
    constexpr std::int32_t kWidth = 600;
    constexpr std::int32_t kHeight = 6000;
    const Bytes bmp = BmpWriter(kWidth, kHeight).File();
    // Noise: its bytes come through the file's pieces a quarter of a mebibyte at a time.
    Rgba noise = PatternRgba(kWidth, kHeight);
    std::uint32_t state = 7;
    for (std::uint8_t& byte : noise.pixels) {
        // Steps a linear congruential generator, whose unsigned overflow wraps by definition, and
        // keeps the top eight bits because the low ones repeat after short periods. Such bytes
        // hardly compress, so the PNG stays large enough to fail part way.
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    }
    const Bytes png = EncodePngRgba(noise, false);
    const PictureToExport exported = PatternFor(kWidth, kHeight, 60);
    // The pairs hold pointers, so the two large files are not copied into the list.
    for (const auto& [name, bytes] : {std::pair{"BMP", &bmp}, std::pair{"PNG", &png}}) {
        const auto file = files.Write("in", *bytes);
        for (const PictureFormat format : kEveryFormat) {
            SCOPED_TRACE(std::string(name) + " to " + NameOf(format));
            const auto target = files.path() / ("out." + NameOf(format));
            {
                // A third of the file arrives, then the disk fails.
                const FailingReads failing(bytes->size() / 3);
                // The BMP has 1800 bytes a row and 6000 rows, about 10.8 million bytes, so its
                // reads begin to fail after roughly 3.6 million, well inside the pixels.
                const Streamed streamed = Export(file, exported, format, target);
                EXPECT_FALSE(streamed.outcome.written);
                EXPECT_TRUE(streamed.outcome.unreadable);
                // The reason has to carry the errno of the failed read, not a general message.
                EXPECT_EQ(streamed.outcome.reason, CannotReadMessage(EIO));
                EXPECT_FALSE(std::filesystem::exists(target));
            }
            // The failing reads went out of scope above, so from here the file reads normally and
            // the cancel is the only thing that stops the export. The flag is new for each format
            // and starts unset.
            std::atomic<bool> cancelled{false};
            const WorkProgress progress{[&](std::uint64_t done, std::uint64_t total) {
                                            // Cancels once a tenth is done, for example at 600 of
                                            // 6000; multiplying avoids the rounding of a division.
                                            if (done * 10 >= total) cancelled = true;
                                        },
                                        [&] { return cancelled.load(); }};
            const Streamed streamed = Export(file, exported, format, target, &progress);
            EXPECT_FALSE(streamed.outcome.written);
            EXPECT_TRUE(streamed.outcome.cancelled);
            // No export in this test succeeds, so a target found here can only be a leftover.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

// The rows held are a few bands' worth, not the picture: those the encoder's
// workers use at once and the reach of the displacement, well under a
// quarter of the picture.
TEST_F(StreamedExport, ALargePictureGoesThroughAWindowOfAFewBands) {
    constexpr std::int32_t kWidth = 1000;
    constexpr std::int32_t kHeight = 12000;
    const PictureToExport exported = PatternFor(kWidth, kHeight, 100);
    struct Case {
        const char* name;
        Bytes file;
        // What the whole picture would take in memory, the measure for the peak: rows as stored
        // for the BMP, four bytes a pixel for the PNG and the JPEG.
        std::size_t pictureBytes;
        std::vector<PictureFormat> formats;  // those whose rows come in the file's order
    };
    // Only the BMP is also written as BMP, because its rows can be fetched in either order, while
    // PNG and JPEG decode from the top down.
    const Case inputs[] = {
        {"BMP",
         BmpWriter(kWidth, kHeight).File(),
         StoredRowBytes(kWidth) * kHeight,
         {PictureFormat::Png, PictureFormat::Bmp, PictureFormat::Jpeg, PictureFormat::Tiff}},
        {"PNG",
         EncodePngRgba(PatternRgba(kWidth, kHeight, true, 4)),
         std::size_t{4} * kWidth * kHeight,
         {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Tiff}},
        {"JPEG",
         EncodeJpeg(PatternRgba(kWidth, kHeight, false, 4)),
         std::size_t{4} * kWidth * kHeight,
         {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Tiff}},
    };
    for (const Case& input : inputs) {
        const auto file = files.Write("in", input.file);
        for (const PictureFormat format : input.formats) {
            SCOPED_TRACE(std::string(input.name) + " to " + NameOf(format));
            // The number of threads is fixed at two because the window holds the rows the workers
            // use at once; otherwise the peak could depend on the machine.
            const Streamed streamed = Export(file, exported, format,
                                             files.path() / ("out." + NameOf(format)), nullptr, 2);
            ASSERT_TRUE(streamed.outcome.written) << streamed.outcome.reason;
            EXPECT_TRUE(streamed.streamed);
            // A peak that was never recorded would be 0 and would pass the upper bound below.
            EXPECT_GT(streamed.peakBytes, 0u);
            // For the PNG and the JPEG the bound is a quarter of 48 million bytes, 12 million, or
            // 3000 of the 12000 rows.
            EXPECT_LT(streamed.peakBytes, input.pictureBytes / 4);
        }
    }
}

}  // namespace
}  // namespace quellix::test
