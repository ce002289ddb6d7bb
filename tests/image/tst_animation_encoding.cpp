// Animations written a frame at a time, read back by readers of their own
// (Pillow for the frames, their times and the loop count; ImageMagick for
// the frame times; libpng, libwebp's demuxer and giflib for what goes beside
// the pixels): exact frames in the lossless kinds, GIF's within its palette's
// error; a refused write that stops at once; memory that does not grow with
// the number of frames.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "image/AnimationEncoding.h"
#include "support/AnimationFiles.h"
#include "support/EncoderPictures.h"
#include "support/HeapInUse.h"
#include "support/LibraryDecoders.h"

namespace quellix::test {
namespace {

// One row of the table that the tests loop over. `lossless` does double duty: it is passed to the
// encoder as an option and it also decides how strictly the result is judged, so it may be true
// only for a kind that gives back every channel exactly.
struct Kind {
    const char* name;
    PictureFormat format;
    bool lossless;
    const char* read;  // Pillow's name for it
};

// The order matters: the test of the BGR frame takes the first two rows by index because both are
// exact. A new kind belongs after them, or that test must pick its rows in another way.
const Kind kKinds[] = {
    {"APNG", PictureFormat::Png, true, "PNG"},
    {"lossless WebP", PictureFormat::Webp, true, "WEBP"},
    {"lossy WebP", PictureFormat::Webp, false, "WEBP"},
    {"GIF", PictureFormat::Gif, false, "GIF"},
};

// Everything but `lossless` stays at the encoder's defaults; tests that need threads, a profile or
// a description set them on the returned copy.
EncodeOptions OptionsOf(const Kind& kind) {
    EncodeOptions options;
    options.lossless = kind.lossless;
    return options;
}

// The result of Compare. The two counts have different units: a pixel adds at most one to
// `wrongAlpha` but up to three to `wrongColour`, one for each channel that is off.
struct Error {
    double mean = 0;      // per colour channel of the pixels shown
    int wrongAlpha = 0;   // pixels whose alpha is not the one the kind keeps
    int wrongColour = 0;  // channels off at all
};

// What a frame shows against its picture: alpha exactly where the kind
// keeps it (GIF: shown from 128 on, else clear); colour where it is seen.
Error Compare(const Picture& picture, const std::vector<std::uint8_t>& rgba, bool oneBitAlpha) {
    Error e;
    double total = 0;
    long seen = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            // The picture is read through PixelFromTop, so its own layout does not matter here,
            // while `rgba` must be tightly packed rows of four bytes a pixel, the top row first.
            const auto want = PixelFromTop(picture, x, y);
            // In a picture 67 wide, pixel (2, 1) starts at byte (1 * 67 + 2) * 4 = 276. There is
            // no bounds check, so the caller must first make sure that the frame has the picture's
            // size.
            const std::uint8_t* got =
                rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
            // With one-bit alpha a wanted 127 becomes 0 and a wanted 128 becomes 255; otherwise
            // the value must come back as it was.
            const std::uint8_t alpha = oneBitAlpha ? (want[3] >= 128 ? 255 : 0) : want[3];
            // A wrong alpha does not end the look at the pixel: whether its colour counts depends
            // on the alpha that was wanted, not on the one that was read.
            if (got[3] != alpha) ++e.wrongAlpha;
            if (alpha == 0) continue;  // colour under a clear pixel is nobody's to see
            for (int c = 0; c < 3; ++c) {
                const int error = std::abs(got[c] - want[c]);
                total += error;
                if (error != 0) ++e.wrongColour;
                ++seen;
            }
        }
    }
    // A picture that is clear all over has no channel to average; its mean is 0 instead of a
    // division by zero, and only `wrongAlpha` can then tell of an error.
    e.mean = seen ? total / static_cast<double>(seen) : 0;
    return e;
}

// Frame times with one that GIF rounds (55 ms is 5.5 hundredths).
const std::vector<std::uint32_t> kTimes = {40, 55, 1000};

// Each kind is written with and without transparency, as one frame and as three, and read back by
// Pillow. One frame is a case of its own because some kinds then hold a plain still, for which
// neither times nor a loop count can be asked.
TEST(Animations, EveryKindReadsBackItsFramesTimesAndLoopCount) {
    for (const Kind& kind : kKinds) {
        for (const Alpha alpha : {Alpha::Opaque, Alpha::Varying}) {
            for (const std::size_t count : {std::size_t{1}, std::size_t{3}}) {
                SCOPED_TRACE(std::string(kind.name) +
                             (alpha == Alpha::Opaque ? ", opaque, " : ", transparent, ") +
                             std::to_string(count) + " frames");
                // Every byte differs from its neighbours where the kind is
                // exact; smooth where it is not, which a palette or lossy
                // coding keeps closely.
                const Picture picture = kind.lossless
                                            ? PatternPicture(67, 45, PixelLayout::Rgba32, alpha)
                                            : SmoothPicture(67, 45, PixelLayout::Rgba32, alpha);
                const std::vector<Picture> frames = RolledFrames(picture, count);
                const std::vector<std::uint8_t> file =
                    WriteAnimation(kind.format, frames, kTimes, 3, OptionsOf(kind));
                ASSERT_FALSE(file.empty());
                const std::optional<ReadAnimation> read = ReadWithPillow(file);
                ASSERT_TRUE(read);
                EXPECT_EQ(read->kind, kind.read);
                // Size and frame count are asserted, not merely expected, because the loop below
                // indexes the frames, and Compare their bytes, by the numbers of the source
                // pictures.
                ASSERT_EQ(read->width, 67);
                ASSERT_EQ(read->height, 45);
                ASSERT_EQ(read->frames.size(), count);
                const bool gif = kind.format == PictureFormat::Gif;
                for (std::size_t k = 0; k < count; ++k) {
                    SCOPED_TRACE("frame " + std::to_string(k));
                    // A one-frame GIF or WebP is a still, without a time.
                    if (kind.format == PictureFormat::Png || count > 1) {
                        // Frame 1 is the one of 55 ms: GIF counts in hundredths of a second and
                        // stores 6 of them, read back as 60, while the other kinds keep 55. The
                        // times 40 and 1000 are whole hundredths and come back unchanged
                        // everywhere.
                        EXPECT_EQ(read->times[k], gif && k == 1 ? 60 : static_cast<int>(kTimes[k]));
                    }
                    // `gif` is passed as `oneBitAlpha`: of these kinds only GIF reduces alpha to
                    // shown or clear, so the others must return even the values in between.
                    const Error e = Compare(frames[k], read->frames[k], gif);
                    EXPECT_EQ(e.wrongAlpha, 0);
                    if (kind.lossless) {
                        EXPECT_EQ(e.wrongColour, 0);
                    } else {
                        // The limits are mean distances per channel on the scale of 0 to 255, so
                        // single pixels may be further off, as at an edge between two palette
                        // colours.
                        EXPECT_LE(e.mean, gif ? 4.0 : 2.0);
                    }
                }
                if (count > 1) {
                    EXPECT_EQ(read->loop, 3);
                }
                // The times are in hundredths here: 40, 55 and 1000 ms read as 4, 5 and 100 from a
                // WebP and as 4, 6 and 100 from a GIF. The 5 is the reader's rounding, not a loss
                // in the file, since Pillow finds the full 55 ms in the same WebP.
                if (kind.format != PictureFormat::Png && count > 1) {
                    // ImageMagick 6 reads no APNG frames, but those of the others.
                    EXPECT_EQ(IdentifiedTimes(file), (std::vector<int>{4, gif ? 6 : 5, 100}));
                }
            }
        }
    }
}

// The animation is declared as not opaque, yet its second frame comes in a layout without alpha
// bytes. The encoder has to supply full alpha for it and also put blue and red in the right order,
// which the exact colour check would notice.
TEST(Animations, ABgrFrameOfAnAnimationThatMayBeTransparentIsOpaque) {
    Picture first = PatternPicture(31, 9, PixelLayout::Rgba32, Alpha::Varying);
    const Picture second = PatternPicture(31, 9, PixelLayout::Bgr24);
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(kind.name);
        std::vector<std::uint8_t> bytes;
        // The encoder hands the file over in parts, and the callback's true means go on. `bytes`
        // is declared before the encoder, so it is still there for anything written up to the
        // encoder's end.
        AnimationEncoder encoder(kind.format, {31, 9, false, 2, 0}, OptionsOf(kind),
                                 [&](std::span<const std::uint8_t> part) {
                                     bytes.insert(bytes.end(), part.begin(), part.end());
                                     return true;
                                 });
        ASSERT_TRUE(encoder.AddFrame(PictureRows(first), 100));
        ASSERT_TRUE(encoder.AddFrame(PictureRows(second), 100));
        // The bytes may be read only after this: a WebP container states its size first, so its
        // file cannot be put out before the last frame is known.
        ASSERT_TRUE(encoder.Finish());
        const std::optional<ReadAnimation> read = ReadWithPillow(bytes);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->frames.size(), 2u);
        EXPECT_EQ(Compare(first, read->frames[0], false).wrongColour, 0);
        const Error e = Compare(second, read->frames[1], false);
        EXPECT_EQ(e.wrongAlpha, 0);
        EXPECT_EQ(e.wrongColour, 0);
    }
}

// The first frame is the default image: a reader without animation sees the
// still PNG of the same rows.
TEST(Animations, TheApngsFirstFrameIsTheStillPngOfItsRows) {
    for (const Alpha alpha : {Alpha::Opaque, Alpha::Varying}) {
        const Picture picture = PatternPicture(300, 200, PixelLayout::Rgba32, alpha);
        const std::vector<Picture> frames = RolledFrames(picture, 2);
        // The decoded pixels are compared, not the files, as the animation has chunks that the
        // still lacks. The channel count is compared too, so both writers must agree on whether a
        // picture is stored with alpha.
        const auto still = DecodePng(Encode(frames[0], PictureFormat::Png));
        const auto first = DecodePng(WriteAnimation(PictureFormat::Png, frames, {100}, 0));
        ASSERT_TRUE(still && first);
        EXPECT_EQ(first->channels, still->channels);
        EXPECT_TRUE(first->pixels == still->pixels);
    }
}

// The chunks of an animated WebP's container, read with libwebp's demuxer.
struct WebpContainer {
    // A chunk that is not in the file leaves its field empty, so a file without metadata compares
    // equal to a case that asks for none.
    std::vector<std::uint8_t> icc;
    std::string description;
    int frames = 0;
};

// Returns nothing if libwebp cannot parse the bytes. The demuxer works on the caller's memory
// without a copy, so `bytes` must stay valid until the demuxer is deleted; the container returned
// owns its data.
std::optional<WebpContainer> DemuxWebp(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return std::nullopt;
    WebpContainer container;
    container.frames = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
    WebPChunkIterator chunk;
    // Chunks of one name are counted from 1. The iterator points into the demuxer's data, so the
    // bytes are copied out before it is released, and it is released only where the lookup
    // succeeded.
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        container.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        container.description =
            decoder_detail::ExifImageDescription({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return container;
}

TEST(Animations, TheProfileAndTheDescriptionAreCarried) {
    const std::vector<Picture> frames = RolledFrames(SmoothPicture(64, 48, PixelLayout::Bgr24), 3);
    struct Metadata {
        std::vector<std::uint8_t> icc;
        std::string description;
    };
    // The long description has 300 + 6 = 306 bytes, its last letter taking two in UTF-8, so a GIF
    // must split it into blocks of 255 and 51. The last case checks that no metadata is made up
    // where none was given.
    const Metadata cases[] = {
        {IccProfile(), "Quellix level 50 seed 7"},
        // Past one GIF block (255 bytes) and beyond ASCII.
        {IccProfile(3000), std::string(300, 'x') + " Caf\xC3\xA9"},
        {{}, ""},
    };
    for (const Kind& kind : kKinds) {
        for (const Metadata& metadata : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(metadata.icc.size()) +
                         "-byte profile");
            EncodeOptions options = OptionsOf(kind);
            options.iccProfile = metadata.icc;
            options.description = metadata.description;
            const std::vector<std::uint8_t> file =
                WriteAnimation(kind.format, frames, {100}, 0, options);
            ASSERT_FALSE(file.empty());
            std::vector<std::uint8_t> icc;
            std::string description;
            // Each format is read with its own library, since Pillow is asked only for the frames.
            // GIF is the default branch, so a further format in the table would be handed to the
            // GIF reader until it gets a case here.
            switch (kind.format) {
                case PictureFormat::Png: {
                    const auto read = DecodePng(file);
                    ASSERT_TRUE(read);
                    icc = read->icc;
                    description = read->description;
                    break;
                }
                case PictureFormat::Webp: {
                    const auto read = DemuxWebp(file);
                    ASSERT_TRUE(read);
                    EXPECT_EQ(read->frames, 3);
                    icc = read->icc;
                    description = read->description;
                    break;
                }
                default: {
                    const auto read = DecodeGif(file);
                    ASSERT_TRUE(read);
                    icc = read->icc;
                    description = read->description;
                    break;
                }
            }
            EXPECT_EQ(icc, metadata.icc);
            EXPECT_EQ(description, metadata.description);
            // Readers that know the kind still take the whole file.
            const auto read = ReadWithPillow(file);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->frames.size(), 3u);
        }
    }
}

// Rows that note whether any were asked for once the file refused bytes.
class WatchedRows final : public RowSource {
public:
    // Only a reference to the flag is kept, so the flag must outlive this object. It is shared
    // with the callback that refuses the write.
    WatchedRows(const Picture& picture, const std::atomic<bool>& refused)
        : m_rows(picture), m_refused(refused) {}
    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        // The flag is read on entry, so a request already running when the refusal comes is not
        // counted, only one that starts after it.
        if (m_refused) ++askedAfter;
        return m_rows.Fill(y, count, out, stride);
    }
    // Mutable because Fill is const, and atomic because the encoder may call Fill from several
    // threads at once.
    mutable std::atomic<int> askedAfter{0};

private:
    PictureRows m_rows;
    const std::atomic<bool>& m_refused;
};

TEST(Animations, ARefusedWriteStopsEverythingAtOnce) {
    // Tall enough for several bands of rows a frame.
    const std::vector<Picture> frames =
        RolledFrames(PatternPicture(1500, 300, PixelLayout::Bgr24), 3);
    for (const Kind& kind : kKinds) {
        // 16 threads: GIF compresses several frames at once.
        for (unsigned threads : {1u, 4u, 16u}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(threads) + " threads");
            EncodeOptions options = OptionsOf(kind);
            options.threads = threads;
            // A first run with every write accepted counts the writes, and the refusals below are
            // placed by that count. This relies on the same frames and options leading to the same
            // number of writes each time.
            int total = 0;
            {
                AnimationEncoder encoder(
                    kind.format, {1500, 300, true, 3, 0}, options,
                    [&](std::span<const std::uint8_t>) { return ++total > 0; });
                for (const Picture& frame : frames)
                    ASSERT_TRUE(encoder.AddFrame(PictureRows(frame), 50));
                ASSERT_TRUE(encoder.Finish());
            }
            // The first write, one in the middle and the last: with 10 writes these are 0, 5 and
            // 9. The last one checks that a failure at the very end is still reported.
            for (int refuseAt : {0, total / 2, total - 1}) {
                SCOPED_TRACE("refused at write " + std::to_string(refuseAt) + " of " +
                             std::to_string(total));
                // Atomic, unlike `calls`, because the threads that fill rows read it while the
                // callback sets it.
                std::atomic<bool> refused{false};
                int calls = 0;
                AnimationEncoder encoder(kind.format, {1500, 300, true, 3, 0}, options,
                                         [&](std::span<const std::uint8_t>) {
                                             // With `refuseAt` 2 the calls numbered 0 and 1 are
                                             // accepted and the third is refused, leaving `calls`
                                             // at 3, which is `refuseAt` + 1. Any write after the
                                             // refusal would push it higher.
                                             if (calls++ < refuseAt) return true;
                                             refused = true;
                                             return false;
                                         });
                bool written = true;
                int askedAfter = 0;
                for (const Picture& frame : frames) {
                    // The rows live for a single AddFrame, so the encoder must be done with them
                    // when it returns; that is also why the count can be collected right after the
                    // call.
                    const WatchedRows rows(frame, refused);
                    // AddFrame stands on the left of && so that it is called even after a failure.
                    // The other way round, the remaining frames would be skipped and the test
                    // could not see whether they ask for rows.
                    written = encoder.AddFrame(rows, 50) && written;
                    askedAfter += rows.askedAfter;
                }
                written = encoder.Finish() && written;
                EXPECT_FALSE(written);
                EXPECT_EQ(calls, refuseAt + 1) << "went on writing after a refusal";
                EXPECT_EQ(askedAfter, 0) << "asked for rows after a refusal";
            }
        }
    }
}

// libwebp compresses a frame without taking rows: it asks whether to go on.
TEST(Animations, AWebpFrameStopsWhenAskedToWhileItIsCompressed) {
    const Picture picture = SmoothPicture(320, 200, PixelLayout::Rgba32);
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        int asked = 0;
        bool written = false;
        EncodeOptions options;
        options.lossless = lossless;
        // Says stop at the first question and counts the questions, so the test can tell a frame
        // that was stopped from one that failed without asking.
        options.stopped = [&] { return ++asked > 0; };
        AnimationEncoder encoder(PictureFormat::Webp, {320, 200, true, 1, 0}, options,
                                 [&](std::span<const std::uint8_t>) { return written = true; });
        EXPECT_FALSE(encoder.AddFrame(PictureRows(picture), 100));
        EXPECT_FALSE(encoder.Finish());
        EXPECT_GT(asked, 0);
        EXPECT_FALSE(written);
    }
}

// What is declared up front must match the frames given, in size, opacity and number. A mismatch
// may show in AddFrame or only in Finish, as with a frame too few, so the test takes both results
// together.
TEST(Animations, FramesThatDoNotFitTheShapeAreRefused) {
    const Picture opaque = PatternPicture(20, 10, PixelLayout::Rgba32);
    const Picture clear = PatternPicture(20, 10, PixelLayout::Rgba32, Alpha::Varying);
    const Picture wider = PatternPicture(21, 10, PixelLayout::Rgba32);
    struct Case {
        const char* name;
        std::vector<const Picture*> frames;
        std::uint32_t declared;
        bool opaque;
        bool finishes;
        std::uint32_t milliseconds = 100;
    };
    const Case cases[] = {
        {"as declared", {&opaque, &opaque}, 2, true, true},
        {"as declared, shown for no time", {&opaque, &opaque}, 2, true, true, 0},
        {"another size", {&opaque, &wider}, 2, true, false},
        {"transparent in an opaque animation", {&opaque, &clear}, 2, true, false},
        {"opaque in one that may be transparent", {&clear, &opaque}, 2, false, true},
        {"one too many", {&opaque, &opaque, &opaque}, 2, true, false},
        {"one too few", {&opaque}, 2, true, false},
        {"none declared", {&opaque}, 0, true, false},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            bool given = true;
            int callsAfterFailure = 0;
            bool failed = false;
            AnimationEncoder encoder(kind.format, {20, 10, c.opaque, c.declared, 0},
                                     OptionsOf(kind), [&](std::span<const std::uint8_t>) {
                                         // Bytes written before the failure, such as a header, are
                                         // allowed. `failed` is set once AddFrame has returned, so
                                         // this counts what later frames or Finish still write
                                         // after it.
                                         if (failed) ++callsAfterFailure;
                                         return true;
                                     });
            for (const Picture* frame : c.frames) {
                given = encoder.AddFrame(PictureRows(*frame), c.milliseconds) && given;
                failed = failed || !given;
            }
            // Finish comes first in the condition so that it runs even after a refused frame; it
            // must then write nothing more.
            const bool finished = encoder.Finish() && given;
            EXPECT_EQ(finished, c.finishes);
            EXPECT_EQ(callsAfterFailure, 0);
        }
    }
    // Formats that hold no animation are refused from the shape alone, without an encoder being
    // built.
    for (const PictureFormat still :
         {PictureFormat::Bmp, PictureFormat::Jpeg, PictureFormat::Tiff}) {
        EXPECT_TRUE(AnimationRefusal(still, {20, 10, true, 2, 0}));
    }
    // 65536 is one more than a GIF's 16-bit width can hold, and the check after it takes 65535,
    // the largest that fits. If no refusal came, value_or would give an empty text and the
    // comparison would fail.
    EXPECT_EQ(AnimationRefusal(PictureFormat::Gif, {65536, 10, true, 2, 0}).value_or(""),
              "GIF files hold at most 65535 x 65535 pixels");
    EXPECT_FALSE(AnimationRefusal(PictureFormat::Gif, {65535, 10, true, 2, 0}));
}

// Heap in use, at its highest whenever the writer asks for rows or hands
// over bytes: at those moments it holds all it keeps between frames.
class HeapWatch {
public:
    // The heap at this moment is the zero point, so the watch has to be made after the test's
    // pictures and before the encoder.
    HeapWatch() : m_base(HeapInUse()) {}
    void Look() { m_peak = std::max(m_peak, HeapInUse()); }
    // The difference is unsigned: without the test it would wrap to a huge number if Look was
    // never called or the heap had shrunk below its starting point.
    std::size_t Peak() const { return m_peak > m_base ? m_peak - m_base : 0; }

private:
    std::size_t m_base;
    std::size_t m_peak = 0;
};

class HeapWatchedRows final : public RowSource {
public:
    HeapWatchedRows(const Picture& picture, HeapWatch& watch) : m_rows(picture), m_watch(watch) {}
    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        m_watch.Look();  // one thread: see below
        return m_rows.Fill(y, count, out, stride);
    }

private:
    PictureRows m_rows;
    // Being a reference, it lets the const Fill update the watch. The peak in it is a plain
    // number, so only one thread may call Fill.
    HeapWatch& m_watch;
};

// The same work is done with 20 and with 200 frames, and the two peaks are compared, so whatever
// the encoder needs for a single frame cancels out.
TEST(Animations, MemoryDoesNotGrowWithTheNumberOfFrames) {
    // Four frames that differ, over and over; one thread, so that the
    // heap is looked at from one thread (the GIF writer's LZW thread is
    // then the caller's too).
    const std::vector<Picture> frames =
        RolledFrames(SmoothPicture(96, 64, PixelLayout::Rgba32, Alpha::Varying), 4, 13);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::size_t peaks[2] = {};
        std::size_t sizes[2] = {};
        const std::uint32_t counts[2] = {20, 200};
        for (int run = 0; run < 2; ++run) {
            EncodeOptions options = OptionsOf(kind);
            options.threads = 1;
            std::size_t size = 0;
            HeapWatch watch;
            {
                AnimationEncoder encoder(kind.format, {96, 64, false, counts[run], 0}, options,
                                         [&](std::span<const std::uint8_t> bytes) {
                                             watch.Look();
                                             size += bytes.size();
                                             return true;
                                         });
                for (std::uint32_t k = 0; k < counts[run]; ++k) {
                    ASSERT_TRUE(encoder.AddFrame(HeapWatchedRows(frames[k % 4], watch), 40));
                }
                ASSERT_TRUE(encoder.Finish());
            }
            peaks[run] = watch.Peak();
            sizes[run] = size;
        }
        // The pixels that the 180 further frames add up to: at 96 * 64 * 4 = 24576 bytes a frame,
        // 4423680 bytes. An encoder that kept its frames would grow by about this much.
        const std::size_t rawGrowth = (counts[1] - counts[0]) * frames[0].Bytes();
        if (kind.format == PictureFormat::Webp) {
            // The compressed frames are kept until the end (the container
            // states its size first), never the frames themselves.
            EXPECT_LE(peaks[1], peaks[0] + 3 * (sizes[1] - sizes[0]) + 64 * 1024)
                << peaks[0] << " then " << peaks[1] << " bytes for files of " << sizes[0] << " and "
                << sizes[1];
            // The limit above follows the file's size; this one is set against the raw pixels, so
            // it would still catch kept frames if the file itself became large. Taking the smaller
            // peak avoids an unsigned wrap when the longer run peaked lower.
            EXPECT_LT(peaks[1] - std::min(peaks[1], peaks[0]), rawGrowth / 2);
        } else {
            // Nothing may pile up here: 16384 bytes over 180 more frames are about 91 bytes a
            // frame, far less than any compressed copy kept for later could do with.
            EXPECT_LE(peaks[1], peaks[0] + 16 * 1024)
                << peaks[0] << " then " << peaks[1] << " bytes";
        }
    }
}

}  // namespace
}  // namespace quellix::test
