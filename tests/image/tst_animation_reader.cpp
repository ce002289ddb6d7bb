// Animations read a frame at a time, over files made with every field
// chosen (GIFs by giflib's encoder, animated PNGs assembled from libpng's
// frames, WebP by libwebp's animation encoder): every frame, its time, the
// frame and loop counts held against Pillow, a reader of its own; a still is
// one frame and the first frame is what the still reader reads; straight
// alpha blended over; damaged files refused on opening or at their frame,
// in the readers' words, leaving nothing; sizes judged before anything is
// allocated; files read through the read seam, which hears cancel and read
// errors. (What a reader holds is measured in bench/image/bench_animation_reader.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/AnimationReader.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "seams/Allocation.h"
#include "support/AnimationMakers.h"
#include "support/BmpWriter.h"
#include "support/HeapInUse.h"
#include "support/IccProfiles.h"
#include "support/PillowFrames.h"
#include "support/ReadGate.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

// Armed failures outlive the scope that set them, so a test holds one of these: a failed ASSERT
// returns early and the destructor still turns the failures off for the tests that follow.
struct AllocationFailureOff {
    ~AllocationFailureOff() { FailAllocationAfter(-1); }
};

// Every pixel different; where `holes`, some wholly transparent.
Rgba FramePixels(int width, int height, int seed, bool holes = true) {
    // The seed is multiplied up before it reaches the pattern, so frames with neighbouring seeds
    // start well apart and one shown in place of another is noticed.
    Rgba out = PatternRgba(width, height, false, seed * 29);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // All four bytes go to zero, colour as well as alpha. Since 2 and 5 share no factor,
            // five pixels in a row hold exactly one hole: with seed 0, row 0 has them at x = 0 and
            // 5, row 1 at x = 2 and 7.
            if (holes && (x * 2 + y + seed) % 5 == 0) std::fill_n(out.At(x, y), 4, 0);
        }
    }
    return out;
}

// Gives a GIF frame's colour index at a pixel, from 0 to colours - 1. The values are captured by
// copy, as the function is kept in a plan and called later. Indices(0, 8) gives 7 at (0, 1), which
// is how frames with transparent index 7 get their holes; the x * y term keeps one row from being
// a plain shift of another.
std::function<int(int, int)> Indices(int seed, int colours) {
    return [seed, colours](int x, int y) { return (x * 3 + y * 7 + x * y + seed) % colours; };
}

// One sound animation with what the reader must say of it. The expected values are written out by
// hand from the plan beside them, so a change to a plan's delays, loops or size has to be made
// here too.
struct AnimationCase {
    // Serves as the test's name and as the name of the file written to disk, so it must be unique
    // and made of letters, digits and underscores, which is what googletest takes.
    std::string name;
    Bytes file;
    PictureKind kind;
    int width;
    int height;
    // Empty where the file carries no loop count, which is not the same as 0: a 0 in the file
    // means played for ever.
    std::optional<std::uint32_t> loops;
    // Expected of the animation as a whole: one frame that leaves part of the canvas uncovered is
    // enough to make it false.
    bool opaque;
    // Milliseconds for each frame; its length is also the expected frame count.
    std::vector<std::uint32_t> times;
    // Whether the first frame is the picture the still reader reads (not
    // when a PNG's default image is not a frame), and so Pillow's frames
    // before the animation's own.
    bool firstIsTheStill = true;
};
// googletest finds this by argument lookup, so it has to stay in the type's namespace; without it
// a failure would print the bytes of the struct.
void PrintTo(const AnimationCase& c, std::ostream* os) { *os << c.name; }

// Builds the table the parameterised tests run over. Each block plans one file, makes it, and adds
// it with its expected values; the braces let the plans share a name.
std::vector<AnimationCase> AnimationCases() {
    std::vector<AnimationCase> cases;
    {
        GifPlan plan{.width = 20, .height = 14, .globalMap = GifColours(8), .loops = 0};
        // The frames overlap so that a wrong disposal shows in the next one. The second covers x 3
        // to 10 and y 2 to 7 and is cleared; the third starts at (9, 4), so the two share x 9 to
        // 10 and y 4 to 7. The third also has its own four colours with index 0 transparent, where
        // the others use the screen's map and index 7.
        plan.frames = {
            {.width = 20,
             .height = 14,
             .transparent = 7,
             .disposal = DISPOSE_DO_NOT,
             .delay = 5,
             .index = Indices(0, 8)},
            {.left = 3,
             .top = 2,
             .width = 8,
             .height = 6,
             .transparent = 7,
             .disposal = DISPOSE_BACKGROUND,
             .delay = 10,
             .index = Indices(1, 8)},
            {.left = 9,
             .top = 4,
             .width = 9,
             .height = 9,
             .interlaced = true,
             .localMap = GifColours(4, 50),
             .transparent = 0,
             .disposal = DISPOSE_PREVIOUS,
             .delay = 0,
             .index = Indices(2, 4)},
            {.top = 8,
             .width = 6,
             .height = 5,
             .transparent = 7,
             .disposal = DISPOSE_DO_NOT,
             .delay = 200,
             .index = Indices(3, 8)},
            {.width = 20,
             .height = 14,
             .transparent = 7,
             .disposal = DISPOSE_BACKGROUND,
             .delay = 7,
             .index = Indices(4, 8)},
        };
        // GIF delays are hundredths of a second, so 5, 10, 0, 200 and 7 become 50, 100, 0, 2000
        // and 70. The zero is expected as it stands, not raised to some shortest time.
        cases.push_back({"gif_every_disposal",
                         MakeGif(plan),
                         PictureKind::Gif,
                         20,
                         14,
                         0,
                         false,
                         {50, 100, 0, 2000, 70}});
    }
    {
        // Played once: no loop count; the last frame's disposal is never seen.
        GifPlan plan{.width = 9, .height = 7, .globalMap = GifColours(16)};
        // Each image covers the whole 9 by 7 canvas and names no transparent index, which is what
        // makes this animation opaque.
        for (int k = 0; k < 3; ++k) {
            plan.frames.push_back({.width = 9,
                                   .height = 7,
                                   .disposal = k == 2 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT,
                                   .delay = 10 * (k + 1),
                                   .index = Indices(k, 16)});
        }
        // The delays are 10 * (k + 1) hundredths, so 100, 200 and 300 milliseconds. The plan sets
        // no loops, hence nullopt.
        cases.push_back({"gif_opaque_played_once",
                         MakeGif(plan),
                         PictureKind::Gif,
                         9,
                         7,
                         std::nullopt,
                         true,
                         {100, 200, 300}});
    }
    {
        // The first image covers 5 by 4 of a 16 by 10 canvas, so 140 of its 160 pixels are left
        // transparent. The file is not opaque, though the second image covers it all.
        GifPlan plan{.width = 16, .height = 10, .globalMap = GifColours(8), .loops = 2};
        plan.frames = {
            {.left = 4,
             .top = 3,
             .width = 5,
             .height = 4,
             .transparent = 3,
             .disposal = DISPOSE_DO_NOT,
             .delay = 4,
             .index = Indices(5, 8)},
            {.width = 16,
             .height = 10,
             .disposal = DISPOSE_DO_NOT,
             .delay = 3,
             .index = Indices(6, 8)},
        };
        cases.push_back(
            {"gif_first_image_small", MakeGif(plan), PictureKind::Gif, 16, 10, 2, false, {40, 30}});
    }
    {
        ApngPlan plan{.width = 16, .height = 12};
        // Besides the dispose and blend choices, the third frame has a delay with denominator 0,
        // which the APNG specification reads as 100, and the last two have their data split over
        // several chunks. The last reaches the canvas's corner: 12 + 4 = 16 and 8 + 4 = 12.
        plan.frames = {
            {.pixels = FramePixels(16, 12, 0), .delayNumerator = 1, .delayDenominator = 10},
            {.pixels = FramePixels(6, 5, 1),
             .left = 2,
             .top = 3,
             .delayNumerator = 7,
             .delayDenominator = 100,
             .dispose = kApngDisposeBackground,
             .blend = kApngBlendOver},
            {.pixels = FramePixels(5, 7, 2),
             .left = 9,
             .top = 4,
             .delayNumerator = 1,
             .delayDenominator = 0,
             .dispose = kApngDisposePrevious},
            {.pixels = FramePixels(8, 4, 3),
             .top = 8,
             .delayNumerator = 33,
             .delayDenominator = 1000,
             .blend = kApngBlendOver,
             .parts = 3},
            {.pixels = FramePixels(4, 4, 4),
             .left = 12,
             .top = 8,
             .delayNumerator = 250,
             .delayDenominator = 1000,
             .dispose = kApngDisposePrevious,
             .blend = kApngBlendOver,
             .parts = 2},
        };
        // The times are numerator over denominator in milliseconds: 1/10 is 100, 7/100 is 70, 1/0
        // is taken as 1/100 and so 10, 33/1000 is 33 and 250/1000 is 250. The plan sets no plays,
        // and the count expected is 0.
        cases.push_back({"apng_every_dispose_and_blend",
                         MakeApng(plan),
                         PictureKind::Png,
                         16,
                         12,
                         0,
                         false,
                         {100, 70, 10, 33, 250}});
    }
    {
        // The default image here has no place in the animation: the still reader shows it, the
        // animation reader passes over it, and Pillow gives it ahead of the two frames.
        ApngPlan plan{.width = 10, .height = 8, .defaultImage = FramePixels(10, 8, 9), .plays = 3};
        plan.frames = {
            {.pixels = FramePixels(10, 8, 1, false), .delayNumerator = 1, .delayDenominator = 4},
            {.pixels = FramePixels(4, 4, 2),
             .left = 3,
             .top = 2,
             .delayNumerator = 3,
             .delayDenominator = 4,
             .blend = kApngBlendOver},
        };
        // 1/4 and 3/4 of a second. The last value, firstIsTheStill, is false, which shifts the
        // comparison with Pillow by one frame and turns the still reader's comparison round.
        cases.push_back({"apng_default_image_not_a_frame",
                         MakeApng(plan),
                         PictureKind::Png,
                         10,
                         8,
                         3,
                         false,
                         {250, 750},
                         false});
    }
    {
        // With a palette, blending over and putting back the previous canvas must work on the
        // colours and alpha looked up, as indices cannot be blended.
        ApngPlan plan{.width = 13, .height = 9, .colourType = PNG_COLOR_TYPE_PALETTE};
        plan.frames = {
            {.pixels = FramePixels(13, 9, 0), .delayNumerator = 1, .delayDenominator = 20},
            {.pixels = FramePixels(5, 4, 1),
             .left = 7,
             .top = 1,
             .delayNumerator = 1,
             .delayDenominator = 20,
             .dispose = kApngDisposePrevious,
             .blend = kApngBlendOver},
            {.pixels = FramePixels(4, 3, 2),
             .left = 1,
             .top = 5,
             .delayNumerator = 1,
             .delayDenominator = 20},
        };
        cases.push_back(
            {"apng_palette", MakeApng(plan), PictureKind::Png, 13, 9, 0, false, {50, 50, 50}});
    }
    {
        // RGB has no alpha channel, so the animation is expected to be opaque although the pixels
        // handed over have holes in them. The samples are 16 bits deep, while the canvas compared
        // is 8.
        ApngPlan plan{
            .width = 11, .height = 7, .colourType = PNG_COLOR_TYPE_RGB, .depth = 16, .plays = 1};
        plan.frames = {
            {.pixels = FramePixels(11, 7, 0), .delayNumerator = 2, .delayDenominator = 100},
            {.pixels = FramePixels(4, 3, 1),
             .left = 2,
             .top = 2,
             .delayNumerator = 1,
             .delayDenominator = 1},
            {.pixels = FramePixels(5, 5, 2),
             .left = 6,
             .top = 2,
             .delayNumerator = 0,
             .delayDenominator = 100,
             .blend = kApngBlendOver},
        };
        // 2/100 is 20 milliseconds and 1/1 is 1000; a numerator of 0 stays 0.
        cases.push_back({"apng_rgb_16_bits_opaque",
                         MakeApng(plan),
                         PictureKind::Png,
                         11,
                         7,
                         1,
                         true,
                         {20, 1000, 0}});
    }
    // The encoder is handed whole canvases and no offsets, disposal or blending, unlike the GIF
    // and PNG plans.
    cases.push_back(
        {"webp_lossless",
         EncodeWebpAnimation({FramePixels(12, 9, 0), FramePixels(12, 9, 1), FramePixels(12, 9, 2)},
                             true, {40, 90, 250}, 3),
         PictureKind::Webp,
         12,
         9,
         3,
         false,
         {40, 90, 250}});
    return cases;
}

// Takes a named Bytes that must outlive the reader returned. The deleted overload below makes a
// call such as Open(MakeGif(plan)) fail to compile instead of leaving the reader with freed bytes.
AnimationOpen Open(const Bytes& file, const PictureReadOptions& options = {}) {
    return OpenAnimationBytes(file, options);
}
// The reader reads the bytes for as long as it lives.
AnimationOpen Open(Bytes&& file, const PictureReadOptions& options = {}) = delete;

// Every frame, top row first, with its time; fails the test on a refusal.
std::vector<Rgba> ReadAll(AnimationReader& reader, std::vector<std::uint32_t>* times = nullptr) {
    std::vector<Rgba> frames;
    // Asks for exactly as many frames as Info() promises and not until the end, so that a caller
    // can check for itself that the next call gives kEnd.
    for (std::uint32_t k = 0; k < reader.Info().frames; ++k) {
        const FrameRead read = reader.Next();
        EXPECT_TRUE(read.Given()) << "frame " << k << ": " << read.message;
        // After a refusal the list is short but still returned, and the failed EXPECT above has
        // already marked the test.
        if (!read.Given()) break;
        if (times) times->push_back(read.milliseconds);
        // Canvas() shows the frame of the latest Next(), so it is copied out before the loop asks
        // for another.
        frames.push_back(TopDown(reader.Canvas()));
    }
    return frames;
}

// Holds nothing: it exists to carry the parameter, and each TEST_P on it runs once for each case
// of the table.
class Animations : public ::testing::TestWithParam<AnimationCase> {};

// Checks in three steps: what the reader says on opening against the case, then the frames and
// times it gives, then both against Pillow. The expected values by hand catch a mistake that the
// reader and Pillow might share.
TEST_P(Animations, EveryFrameAndItsTimeAreWhatPillowShows) {
    const AnimationCase& c = GetParam();
    const AnimationOpen open = Open(c.file);
    ASSERT_TRUE(open.Opened()) << open.message;
    AnimationReader& reader = *open.reader;
    const AnimationInfo& info = reader.Info();
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    // The count must be right before a frame has been read, as ReadAll relies on it.
    EXPECT_EQ(info.frames, c.times.size());
    EXPECT_TRUE(info.IsAnimation());
    EXPECT_EQ(info.loops, c.loops);
    EXPECT_EQ(info.opaque, c.opaque);

    std::vector<std::uint32_t> times;
    const std::vector<Rgba> frames = ReadAll(reader, &times);
    EXPECT_EQ(times, c.times);
    // One call past the last frame gives the end, and the count on the next line shows that this
    // call was not taken for a frame.
    EXPECT_EQ(reader.Next().outcome, FrameRead::Outcome::kEnd);
    EXPECT_EQ(reader.FramesGiven(), info.frames);

    const std::optional<PillowAnimation> pillow = FramesByPillow(c.file);
    ASSERT_TRUE(pillow) << "Pillow read no animation";
    // How many frames Pillow gives ahead of the animation's own. For the default image that is not
    // a frame Pillow has three frames and the reader two, so reader frame 0 is held against Pillow
    // frame 1.
    const std::size_t before = c.firstIsTheStill ? 0 : 1;
    // An ASSERT, because the loop below indexes Pillow's lists by k + before and would run past
    // their end if the counts differed.
    ASSERT_EQ(pillow->frames.size(), frames.size() + before);
    // A file without a loop count plays once, and the Pillow side is expected to say 1 for it
    // where the reader says nullopt.
    EXPECT_EQ(pillow->loop, static_cast<int>(c.loops.value_or(1)));
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(pillow->times[k + before], static_cast<int>(c.times[k]));
        EXPECT_TRUE(Shown(frames[k]) == Shown(pillow->frames[k + before]));
        if (info.opaque) {
            // Alpha is the fourth byte of each pixel, so the walk goes 3, 7, 11, and i / 4 gives
            // back the pixel's number: byte 7 is pixel 1. The ASSERT stops at the first bad pixel
            // and does not report thousands.
            for (std::size_t i = 3; i < frames[k].pixels.size(); i += 4) {
                ASSERT_EQ(frames[k].pixels[i], 255) << "pixel " << i / 4;
            }
        }
    }
}

TEST_P(Animations, TheFirstFrameIsWhatTheStillReaderReads) {
    const AnimationCase& c = GetParam();
    const PictureRead still = DecodePictureBytes(c.file);
    ASSERT_TRUE(still.Loaded()) << still.message;
    const AnimationOpen open = Open(c.file);
    ASSERT_TRUE(open.Opened()) << open.message;
    ASSERT_TRUE(open.reader->Next().Given());
    // Compared with the flag and not simply expected to be equal: where the default image is not a
    // frame, the two pictures have to differ.
    EXPECT_EQ(TopDown(open.reader->Canvas()) == TopDown(still.picture), c.firstIsTheStill);
}

// The same bytes are read twice, once from disk through a counting stub and once from memory, and
// the frames must be equal.
TEST_P(Animations, FromAFileTheyReadThroughTheSeamAsFromMemory) {
    const AnimationCase& c = GetParam();
    const TempDir dir;
    const fs::path path = dir.Write(c.name, c.file);
    std::size_t reads = 0;
    // The stub has to be in place before CurrentPreadv() is called below, as that call picks up
    // the read function to use. It passes each read on to the system unchanged.
    const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
        ++reads;
        return SystemPreadv(fd, iov, count, offset);
    });
    const AnimationOpen fromFile = OpenAnimationFile(path, CurrentPreadv());
    ASSERT_TRUE(fromFile.Opened()) << fromFile.message;
    const AnimationOpen fromMemory = Open(c.file);
    ASSERT_TRUE(fromMemory.Opened()) << fromMemory.message;
    EXPECT_EQ(ReadAll(*fromFile.reader), ReadAll(*fromMemory.reader));
    // Without this the test would also pass if the reader went round the seam and opened the file
    // some other way.
    EXPECT_GT(reads, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Animations, ::testing::ValuesIn(AnimationCases()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Stills, one frame each.

TEST(Stills, AStillIsOneFrameThePictureTheStillReaderReads) {
    PngLayout palette;
    palette.width = 7;
    palette.height = 5;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {200, 100, 0}, {0, 255, 9}};
    // Two alpha values for three colours: a palette entry past the end of the list is opaque, so
    // the picture has a transparent, a half transparent and an opaque colour.
    palette.paletteAlpha = {0, 128};
    palette.interlaced = true;
    // Runs through the three entries along each row and down each column, so each of them is used.
    palette.sample = [](int x, int y, int) { return static_cast<unsigned>((x + y) % 3); };
    // acTL after the pixels is no animation: PNG readers without APNG ignore it.
    Bytes late = EncodePngRgba(FramePixels(6, 4, 3));
    {
        std::vector<PngChunk> chunks = PngChunks(late);
        // The last chunk is IEND, so end() - 1 puts the new one after the pixels and before the
        // end. Its eight bytes are two big-endian numbers, 2 frames and 0 plays.
        chunks.insert(chunks.end() - 1, {"acTL", {0, 0, 0, 2, 0, 0, 0, 0}});
        late = PngFromChunks(chunks);
    }
    // The header's alpha flag cleared, its ALPH chunk kept: libwebp's still
    // decoder shows the chunk's alpha, its animation decoder does not.
    Bytes flagless = EncodeWebp(FramePixels(9, 4, 0), false);
    // Byte 20 holds the flags of the VP8X chunk: 12 bytes of RIFF header, then 8 of the chunk's
    // name and size. 0x10 is the alpha bit.
    flagless[20] &= static_cast<std::uint8_t>(~0x10);
    // Each row gives the kind, then whether the picture is expected to be opaque, then whether it
    // is lossy. The lossy WebP without holes is opaque; the one with its flag cleared must still
    // count as having alpha, because the still reader shows it.
    const struct {
        const char* name;
        Bytes file;
        PictureKind kind;
        bool opaque;
        bool lossy;
    } cases[] = {
        {"gif",
         MakeGif({.width = 8,
                  .height = 6,
                  .globalMap = GifColours(8),
                  .frames = {{.width = 8, .height = 6, .index = Indices(0, 8)}}}),
         PictureKind::Gif, true, false},
        {"png_rgba", EncodePngRgba(FramePixels(9, 4, 0)), PictureKind::Png, false, false},
        {"png_rgb", EncodePngRgba(FramePixels(9, 4, 0), false), PictureKind::Png, true, false},
        {"png_palette_interlaced", EncodePng(palette), PictureKind::Png, false, false},
        {"png_actl_after_its_pixels", late, PictureKind::Png, false, false},
        {"webp_lossless", EncodeWebp(FramePixels(9, 4, 0), true), PictureKind::Webp, false, false},
        {"webp_lossy", EncodeWebp(FramePixels(9, 4, 0, false), false), PictureKind::Webp, true,
         true},
        {"webp_lossy_alpha_without_its_flag", flagless, PictureKind::Webp, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead still = DecodePictureBytes(c.file);
        // An ASSERT leaves the whole test, so the rows after a failing one are not tried in that
        // run.
        ASSERT_TRUE(still.Loaded()) << still.message;
        const AnimationOpen open = Open(c.file);
        ASSERT_TRUE(open.Opened()) << open.message;
        AnimationReader& reader = *open.reader;
        EXPECT_EQ(reader.Info().kind, c.kind);
        EXPECT_EQ(reader.Info().frames, 1u);
        EXPECT_FALSE(reader.Info().IsAnimation());
        // A still has no loop count at all, which is told apart from 0 and from 1.
        EXPECT_EQ(reader.Info().loops, std::nullopt);
        EXPECT_EQ(reader.Info().opaque, c.opaque);
        EXPECT_EQ(reader.Info().lossy, c.lossy);
        const FrameRead frame = reader.Next();
        ASSERT_TRUE(frame.Given()) << frame.message;
        EXPECT_TRUE(TopDown(reader.Canvas()) == TopDown(still.picture));
        // The canvas carries its own opaque mark, which must agree with what Info() said before
        // the frame was read.
        EXPECT_EQ(reader.Canvas().opaque, c.opaque);
        EXPECT_EQ(reader.Next().outcome, FrameRead::Outcome::kEnd);
    }
}

TEST(Profiles, AGifsIccBlockIsThePicturesAndItsFramesProfile) {
    // A profile that describes the pixels travels with them; one that lcms2
    // cannot open goes, as for every kind.
    const Bytes icc = RgbProfile();
    const Bytes file = MakeGif({.width = 4,
                                .height = 3,
                                .globalMap = GifColours(4),
                                .icc = icc,
                                .frames = {{.width = 4, .height = 3, .index = Indices(0, 4)},
                                           {.width = 2, .height = 2, .index = Indices(1, 4)}}});
    // The still reader is held to the same profile as the animation reader, so that a GIF looks
    // the same whichever of them opens it.
    EXPECT_EQ(DecodePictureBytes(file).picture.iccProfile, icc);
    const AnimationOpen open = Open(file);
    ASSERT_TRUE(open.Opened()) << open.message;
    ASSERT_TRUE(open.reader->Next().Given());
    EXPECT_EQ(open.reader->Canvas().iccProfile, icc);

    // 700 bytes do not fit one GIF data block, which holds at most 255, so the profile has to be
    // joined from several. It cannot pass for a profile: the ICC signature starts at byte 36 with
    // the letter a, and here that byte is 36 * 7 + 1 = 253.
    Bytes junk(700);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes junkFile = MakeGif({.width = 4,
                                    .height = 3,
                                    .globalMap = GifColours(4),
                                    .icc = junk,
                                    .frames = {{.width = 4, .height = 3, .index = Indices(0, 4)}}});
    EXPECT_TRUE(DecodePictureBytes(junkFile).picture.iccProfile.empty());
    const AnimationOpen junkOpen = Open(junkFile);
    // The bad profile is dropped, but the file must still open and give its frame.
    ASSERT_TRUE(junkOpen.Opened()) << junkOpen.message;
    ASSERT_TRUE(junkOpen.reader->Next().Given());
    EXPECT_TRUE(junkOpen.reader->Canvas().iccProfile.empty());
}

// ---------------------------------------------------------------------------
// Blending over, with straight alpha.

TEST(Blending, OverIsStraightAlphaCompositing) {
    // Paired by index with the list below to cover the edges: nothing underneath (alpha 0), both
    // partly transparent, an opaque ground, nothing on top (alpha 0), and a nearly opaque pixel
    // over a nearly empty one. The lists must stay the same length, as the loop indexes both.
    const std::vector<std::array<int, 4>> below = {
        {200, 10, 30, 0}, {20, 200, 60, 128}, {90, 80, 250, 255}, {5, 5, 5, 77}, {70, 7, 99, 1}};
    const std::vector<std::array<int, 4>> above = {
        {255, 0, 0, 200}, {0, 0, 255, 64}, {10, 250, 10, 128}, {60, 60, 60, 0}, {1, 2, 254, 254}};
    // Lays the pixels out as a picture one row high, so that pixel i starts at byte i * 4.
    const auto picture = [](const std::vector<std::array<int, 4>>& pixels) {
        Rgba out{static_cast<int>(pixels.size()), 1, {}};
        for (const auto& p : pixels) {
            for (const int v : p) out.pixels.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    };
    ApngPlan plan{.width = static_cast<int>(below.size()), .height = 1};
    // The first frame puts the lower pixels on an empty canvas and the second is blended over it,
    // so the canvas after two frames is the result under test.
    plan.frames = {{.pixels = picture(below)}, {.pixels = picture(above), .blend = kApngBlendOver}};
    const Bytes file = MakeApng(plan);
    const AnimationOpen open = Open(file);
    ASSERT_TRUE(open.Opened()) << open.message;
    ASSERT_TRUE(open.reader->Next().Given());
    ASSERT_TRUE(open.reader->Next().Given());
    const Rgba out = TopDown(open.reader->Canvas());
    for (std::size_t i = 0; i < below.size(); ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        // Worked for pixel 1, alpha 64 over 128: the result's alpha is 64 + 128 * 191 / 255 =
        // 159.9, and blue is (255 * 64 + 60 * 95.9) / 159.9, about 138. Dividing by the resulting
        // alpha is what straight alpha needs; without it the colours would come out too dark.
        const double as = above[i][3] / 255.0;
        const double ab = below[i][3] / 255.0;
        const double a = as + ab * (1 - as);
        // Half a step is allowed, so alpha must be the nearest whole value; the small extra is for
        // the error of the doubles. The colours below may be off by a whole step.
        EXPECT_NEAR(out.pixels[i * 4 + 3], a * 255, 0.5 + 1e-9);
        for (std::size_t c = 0; c < 3; ++c) {
            // The test for 0 guards the division should a pair with both alphas at 0 be added;
            // such a pixel is expected to be black.
            const double v = a == 0 ? 0 : (above[i][c] * as + below[i][c] * ab * (1 - as)) / a;
            EXPECT_NEAR(out.pixels[i * 4 + c], v, 1.0) << "channel " << c;
        }
    }
}

// Interlacing changes how a frame's rows are stored, never its pixels (and
// Pillow reads no interlaced animated PNG).
TEST(Interlacing, AnInterlacedAnimatedPngHasTheFramesOfItsPlainSelf) {
    for (const int colourType : {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE}) {
        SCOPED_TRACE(colourType);
        ApngPlan plan{.width = 13, .height = 9, .colourType = colourType};
        // The small frames matter, as Adam7 leaves out passes that have no pixels. The 1 by 1
        // frame has only the first pass; the frame 4 wide has no second pass, which starts at
        // column 4; the one 4 high has no third, which starts at row 4.
        plan.frames = {
            {.pixels = FramePixels(13, 9, 0)},
            {.pixels = FramePixels(5, 4, 1),
             .left = 7,
             .top = 1,
             .dispose = kApngDisposeBackground,
             .blend = kApngBlendOver},
            {.pixels = FramePixels(1, 1, 2), .left = 1, .top = 5},
            {.pixels = FramePixels(4, 9, 3), .left = 9, .blend = kApngBlendOver},
        };
        const Bytes plainFile = MakeApng(plan);
        // Only this flag differs between the two files, so a difference in the frames can come
        // from nothing else.
        plan.interlaced = true;
        const Bytes interlacedFile = MakeApng(plan);
        const AnimationOpen plain = Open(plainFile);
        const AnimationOpen interlaced = Open(interlacedFile);
        ASSERT_TRUE(plain.Opened()) << plain.message;
        ASSERT_TRUE(interlaced.Opened()) << interlaced.message;
        const std::vector<Rgba> frames = ReadAll(*interlaced.reader);
        // The count is held to the plan, as two lists cut short at the same frame would still be
        // equal to each other.
        EXPECT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames, ReadAll(*plain.reader));
    }
}

// ---------------------------------------------------------------------------
// Damaged files: refused on opening, or at the frame that is damaged.

struct DamagedCase {
    std::string name;
    Bytes file;
    int refusedAt;  // -1: on opening
    std::string message;
};

// Makes a sound GIF, animated PNG and WebP, then changes one thing for each case, so that the
// refusal can be put down to that change.
std::vector<DamagedCase> DamagedCases() {
    GifPlan gif{.width = 20, .height = 14, .globalMap = GifColours(8), .loops = 0};
    for (int k = 0; k < 4; ++k) {
        gif.frames.push_back({.left = k,
                              .top = k,
                              .width = 12,
                              .height = 9,
                              .transparent = 7,
                              .disposal = DISPOSE_BACKGROUND,
                              .delay = 3,
                              .index = Indices(k, 8)});
    }
    const Bytes gifFile = MakeGif(gif);
    // Changes one image of a copy of the plan, so the sound plan stays as it is for the other
    // cases.
    const auto gifWith = [&](int frame, const std::function<void(GifImagePlan&)>& change) {
        GifPlan changed = gif;
        change(changed.frames[static_cast<std::size_t>(frame)]);
        return MakeGif(changed);
    };
    const auto gifCutIn = [&](int frame) {
        // The file as far as the middle of that image's data.
        GifPlan before = gif;
        before.frames.resize(static_cast<std::size_t>(frame));
        GifPlan upTo = gif;
        upTo.frames.resize(static_cast<std::size_t>(frame) + 1);
        // The encoder writes images in order, so the file with the images before this one, less
        // its one-byte trailer, ends where this one starts. The file with one more image gives its
        // end in the same way.
        const std::size_t start = MakeGif(before).size() - 1;  // without the trailer
        const std::size_t end = MakeGif(upTo).size() - 1;
        Bytes file = gifFile;
        file.resize((start + end) / 2);
        return file;
    };
    // giflib writes no image without a colour map: the screen's is taken out.
    Bytes noMap = gifFile;
    // Byte 10, after the 6 of the signature and 4 of the size, has the colour map's flag in its
    // top bit. The map itself is 8 * 3 = 24 bytes from byte 13. Both must go together: with the
    // flag alone cleared, the colours would be read as blocks.
    noMap[10] &= 0x7F;
    noMap.erase(noMap.begin() + 13, noMap.begin() + 13 + 8 * 3);
    GifPlan noImage = gif;
    noImage.frames.clear();

    ApngPlan apng{.width = 16, .height = 12};
    for (int k = 0; k < 4; ++k) {
        // The first frame must be the whole 16 by 12 canvas at the origin; the others are 8 by 6
        // at (k, k). With two parts each, fdAT chunks 0 and 1 belong to the second frame, 2 and 3
        // to the third, 4 and 5 to the fourth, which the cases below count on.
        apng.frames.push_back({.pixels = FramePixels(k == 0 ? 16 : 8, k == 0 ? 12 : 6, k),
                               .left = k,
                               .top = k,
                               .dispose = kApngDisposePrevious,
                               .blend = kApngBlendOver,
                               .parts = 2});
    }
    const Bytes apngFile = MakeApng(apng);
    // Changes the declared count only: the file still holds four frames, so 5 is one too many and
    // 3 one too few.
    const auto apngDeclaring = [&](std::uint32_t frames) {
        ApngPlan changed = apng;
        changed.declaredFrames = frames;
        return MakeApng(changed);
    };
    // Sets one byte in the nth frame control chunk and has the checksum made good again, so that
    // it is the value that is refused and not the checksum. Numbers are big-endian: byte 3 is the
    // low byte of the sequence number, 7 of the width, 15 of the left offset; 24 is the dispose
    // and 25 the blend operation.
    const auto control = [&](int nth, std::size_t at, std::uint8_t value) {
        return ChangedChunk(
            apngFile, "fcTL", nth, [=](Bytes& d) { d[at] = value; }, true);
    };
    Bytes apngCut = apngFile;
    {
        // In the middle of the third frame's data: after its fcTL.
        std::size_t seen = 0;
        // The search starts past the 8 bytes of the PNG signature. From the name fcTL there are 4
        // + 26 + 4 bytes to the end of its chunk, then 8 of the next chunk's length and name and 4
        // of its sequence number, 46 in all; so cutting at 60 leaves 14 bytes of pixel data.
        for (std::size_t at = 8; at + 8 < apngCut.size(); ++at) {
            if (std::memcmp(&apngCut[at], "fcTL", 4) == 0 && ++seen == 3) {
                apngCut.resize(at + 60);
                break;
            }
        }
    }
    ApngPlan huge = apng;
    huge.width = 24000;
    huge.height = 24000;
    huge.frames.resize(1);
    // Only the header chunk is kept, with an end chunk after it. 24000 * 24000 * 4 is
    // 2,304,000,000 bytes, past the 2,147,483,648 of two gigabytes, and the size has to be refused
    // from the header alone, with no pixels there to read.
    Bytes apngHuge = PngFromChunks({PngChunks(MakeApng(huge)).front(), {"IEND", {}}});

    const Rgba still = FramePixels(12, 9, 0);
    const Bytes webp = EncodeWebpAnimation({still, FramePixels(12, 9, 1)}, true);
    Bytes webpDamaged = webp;
    // The first chunk's name follows the 12 bytes of the RIFF header.
    std::memcpy(&webpDamaged[12], "VP9 ", 4);

    const std::string gifCut(kGifCutMessage);
    const std::string gifDamaged(kGifDamagedMessage);
    const std::string pngDamaged(kPngDamagedMessage);
    // The frame numbers show when each fault is met. Faults in an animated PNG's structure, such
    // as its sequence, counts and frame rectangles, are refused on opening, while bad pixel data
    // is refused at its own frame. A GIF cut short is refused on opening, one with bad image data
    // at that image.
    return {
        {"gif_header_only", Bytes(gifFile.begin(), gifFile.begin() + 10), -1, gifCut},
        {"gif_screen_0_high",
         [&] {
             Bytes file = gifFile;
             // Bytes 8 and 9 are the screen's height, low byte first.
             file[8] = file[9] = 0;
             return file;
         }(),
         -1, gifDamaged},
        {"gif_without_an_image", MakeGif(noImage), -1, gifDamaged},
        {"gif_cut_in_its_second_image", gifCutIn(1), -1, gifCut},
        {"gif_without_a_colour_map", noMap, 0, gifDamaged},
        {"gif_third_image_ends_before_its_pixels",
         gifWith(2, [](GifImagePlan& f) { f.rawData = Bytes{0x00}; }), 2, gifDamaged},
        {"gif_second_image_past_two_gigabytes",
         gifWith(1,
                 [](GifImagePlan& f) {
                     // 65535 * 40000 is 2,621,400,000 pixels, past two gigabytes even at one byte
                     // each. The empty rawData stands for the image's data, so the file stays
                     // small and the refusal has to come from the declared size.
                     f.width = 65535;
                     f.height = 40000;
                     f.rawData = Bytes{};
                 }),
         1, std::string(kTooLargeMessage)},
        {"apng_fctl_checksum",
         ChangedChunk(
             apngFile, "fcTL", 2, [](Bytes& d) { d[25] ^= 1; }, false),
         -1, std::string(kPngChecksumMessage)},
        {"apng_third_frames_data_checksum",
         ChangedChunk(
             apngFile, "fdAT", 3, [](Bytes& d) { d[10] ^= 1; }, false),
         2, std::string(kPngChecksumMessage)},
        {"apng_second_frames_data_not_deflate",
         ChangedChunk(
             apngFile, "fdAT", 0, [](Bytes& d) { std::fill(d.begin() + 4, d.end(), 0xFF); }, true),
         1, pngDamaged},
        {"apng_more_frames_declared", apngDeclaring(5), -1, pngDamaged},
        {"apng_fewer_frames_declared", apngDeclaring(3), -1, pngDamaged},
        {"apng_no_frames_declared", apngDeclaring(0), -1, pngDamaged},
        {"apng_frames_past_the_most", apngDeclaring(kMostAnimationFrames + 1), -1,
         std::string(kTooManyFramesMessage)},
        {"apng_frame_out_of_sequence", control(2, 3, 9), -1, pngDamaged},
        {"apng_data_out_of_sequence",
         ChangedChunk(
             apngFile, "fdAT", 1, [](Bytes& d) { d[3] ^= 1; }, true),
         -1, pngDamaged},
        {"apng_frame_past_the_canvas", control(1, 15, 9), -1, pngDamaged},
        {"apng_frame_0_wide", control(3, 7, 0), -1, pngDamaged},
        {"apng_dispose_op_3", control(1, 24, 3), -1, pngDamaged},
        {"apng_blend_op_2", control(1, 25, 2), -1, pngDamaged},
        {"apng_first_frame_not_the_canvas", control(0, 7, 15), -1, pngDamaged},
        {"apng_cut_in_its_third_frame", apngCut, -1, std::string(kPngCutMessage)},
        {"apng_canvas_past_two_gigabytes", apngHuge, -1, std::string(kTooLargeMessage)},
        {"webp_cut",
         Bytes(webp.begin(), webp.begin() + static_cast<std::ptrdiff_t>(webp.size() / 2)), -1,
         std::string(kWebpCutMessage)},
        {"webp_chunk_unknown", webpDamaged, -1, std::string(kWebpDamagedMessage)},
        {"jpeg", EncodeJpeg(still), -1, std::string(kAnimationUnknownKindMessage)},
        {"bmp", BmpWriter(4, 4).File(), -1, std::string(kAnimationUnknownKindMessage)},
        {"empty", {}, -1, std::string(kEmptyFileMessage)},
    };
}

// What reading every frame of `file` comes to, with where it stopped.
std::pair<int, std::string> Refusal(const Bytes& file) {
    // Opens the file and reads on until something other than a frame comes back. The number
    // returned is -1 for a refusal on opening, otherwise the frames given before it stopped.
    const AnimationOpen open = Open(file);
    if (!open.Opened()) {
        EXPECT_EQ(open.outcome, PictureRead::Outcome::kRefused);
        EXPECT_EQ(open.reader, nullptr);
        return {-1, open.message};
    }
    for (int k = 0;; ++k) {
        const FrameRead read = open.reader->Next();
        // Its words match none of the readers' messages, so a damaged file that reads to its end
        // fails the comparison in the test.
        if (read.outcome == FrameRead::Outcome::kEnd) return {k, "every frame read"};
        if (read.Given()) continue;
        EXPECT_EQ(read.outcome, FrameRead::Outcome::kRefused);
        // It stays refused.
        const FrameRead again = open.reader->Next();
        EXPECT_EQ(again.outcome, read.outcome);
        EXPECT_EQ(again.message, read.message);
        EXPECT_EQ(open.reader->FramesGiven(), static_cast<std::uint32_t>(k));
        return {k, read.message};
    }
}

TEST(Damaged, FilesAreRefusedWhereTheyAreDamagedInTheReadersWordsLeavingNothing) {
    const std::vector<DamagedCase> cases = DamagedCases();
    // Libraries set up their own state on first use, kept for the run.
    for (const DamagedCase& c : cases) Refusal(c.file);
    // Empties what is already buffered, so that earlier text does not end up in the capture. From
    // the dup2 below until stderr is put back only EXPECT may be used: an ASSERT would return with
    // stderr still pointing at the temporary file.
    std::fflush(stderr);
    // A copy of the real stderr, needed to put it back at the end.
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    ::dup2(::fileno(capture), 2);
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Measured after the trace is set up, so that the trace's own memory is not counted
        // against the reader. The inner block frees the message before the second measurement.
        const std::size_t before = HeapInUse();
        {
            const auto [at, message] = Refusal(c.file);
            EXPECT_EQ(at, c.refusedAt);
            EXPECT_EQ(message, c.message);
        }
#ifdef QUELLIX_SANITIZER_HEAP
        EXPECT_EQ(HeapInUse(), before);
#else
        // Without the sanitizer's exact count a small margin is allowed, far less than a leak of
        // the larger buffers would take.
        EXPECT_LE(HeapInUse(), before + 4096);
#endif
    }
    // Pushes out text still buffered for stderr while it goes to the capture; after the switch
    // back it would go to the terminal and be missed.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Descriptor 2 was made a duplicate of the capture's, so both share one file position:
    // whatever was written through stderr has moved it on from 0.
    EXPECT_EQ(std::ftell(capture), 0) << "a library wrote to the terminal";
    std::fclose(capture);
}

// ---------------------------------------------------------------------------
// Sizes and memory.

std::vector<std::pair<std::string, Bytes>> OneAnimationOfEachKind(int width, int height,
                                                                  int frames) {
    // The sizes and offsets cycle with k, so to keep the parts on the canvas for any number of
    // frames it must be at least 19 wide and 9 high: half of 19 is 9, and 9 + 4 + 6 is 19.
    GifPlan gif{.width = width, .height = height, .globalMap = GifColours(8), .loops = 0};
    ApngPlan apng{.width = width, .height = height};
    std::vector<Rgba> webp;
    for (int k = 0; k < frames; ++k) {
        // Every frame covers a part of the one before, and puts it back.
        const int w = width / 2 + k % 5;
        const int h = height / 2 + k % 3;
        gif.frames.push_back({.left = k % 7,
                              .top = k % 4,
                              .width = w,
                              .height = h,
                              .transparent = 7,
                              .disposal = DISPOSE_PREVIOUS,
                              .delay = 2,
                              .index = Indices(k, 8)});
        // An animated PNG's first frame must fill the canvas, so frame 0 is given whole where the
        // GIF starts with a part.
        apng.frames.push_back({.pixels = FramePixels(k == 0 ? width : w, k == 0 ? height : h, k),
                               .left = k == 0 ? 0 : k % 7,
                               .top = k == 0 ? 0 : k % 4,
                               .dispose = kApngDisposePrevious,
                               .blend = kApngBlendOver});
        // The WebP encoder takes whole canvases, so here there is no part to place.
        webp.push_back(FramePixels(width, height, k));
    }
    return {
        {"gif", MakeGif(gif)}, {"apng", MakeApng(apng)}, {"webp", EncodeWebpAnimation(webp, true)}};
}

TEST(Sizes, ACanvasPastTheLargestSideIsRefusedBeforeAnythingIsAllocated) {
    // The caller's own words must come back unchanged. The 40 in them is no limit used here, which
    // shows that the reader does not write this text itself.
    const std::string tooLarge = "Larger than the driver's 40 pixels.";
    for (const auto& [name, file] : OneAnimationOfEachKind(48, 32, 2)) {
        SCOPED_TRACE(name);
        const AllocationFailureOff off;
        // 47 is too small for the width of 48 alone, 31 for both the width and the height of 32.
        for (const std::int32_t side : {47, 31}) {
            // Makes the first allocation through the seam fail. If the reader allocated before
            // judging the size, the message would be the one for memory and not this one. It is
            // set again for each side.
            FailAllocationAfter(0);
            EXPECT_EQ(Open(file, {{}, side, tooLarge}).message, tooLarge) << side;
        }
        FailAllocationAfter(-1);
        // A limit equal to the longest side is allowed: 48 for a canvas 48 wide opens.
        const AnimationOpen open = Open(file, {{}, 48, tooLarge});
        EXPECT_TRUE(open.Opened()) << open.message;
        // The canvas is the first buffer of ours: made at the open, or for
        // an animated PNG at its first frame (a still read for frames needs none).
        FailAllocationAfter(0);
        AnimationOpen opened = Open(file);
        // The failure is still armed after the open, so the animated PNG meets it at its first
        // frame, and the refusal there must be the same message.
        if (name == "apng") {
            ASSERT_TRUE(opened.Opened()) << opened.message;
            EXPECT_EQ(opened.reader->Next().message, kOutOfMemoryMessage);
        } else {
            EXPECT_EQ(opened.message, kOutOfMemoryMessage);
        }
    }
}

// ---------------------------------------------------------------------------
// Cancel and read errors, through the seams.

// Animations of noise, so that their frames lie past the first piece read.
std::vector<std::pair<std::string, Bytes>> LargeAnimations() {
    // A fixed start makes the same noise on each run. The unsigned arithmetic wraps by definition,
    // so it is also the same on each platform.
    std::uint32_t state = 12345;
    const auto noise = [&] {
        Rgba out = PatternRgba(400, 300, true);
        // Alpha is made noise too. Noise hardly compresses, and a frame is 400 * 300 * 4 = 480,000
        // bytes before compression, which is what makes the files large.
        for (std::uint8_t& byte : out.pixels) {
            state = state * 1103515245 + 12345;
            // Takes the top byte, as the low bits of such a generator repeat after a short cycle
            // and would compress well.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        return out;
    };
    GifPlan gif{.width = 400, .height = 300, .globalMap = GifColours(256)};
    ApngPlan apng{.width = 400, .height = 300};
    std::vector<Rgba> webp;
    for (int k = 0; k < 3; ++k) {
        const Rgba pixels = noise();
        // The pixels are captured by copy, because the function is called in MakeGif after this
        // turn of the loop has ended. The red byte serves as the index, 0 to 255, which fits the
        // map of 256 colours.
        gif.frames.push_back({.width = 400, .height = 300, .index = [pixels](int x, int y) {
                                  return pixels.At(x, y)[0];
                              }});
        apng.frames.push_back({.pixels = pixels});
        webp.push_back(pixels);
    }
    return {
        {"gif", MakeGif(gif)}, {"apng", MakeApng(apng)}, {"webp", EncodeWebpAnimation(webp, true)}};
}

// Two rounds over each kind: one cancelled after the first frame, one in which reads begin to fail
// after the open. The flags are set between calls, so each change takes effect at a known point.
TEST(Reads, CancelStopsTheFramesAndTheirReadsAndSoDoesAReadError) {
    const TempDir dir;
    for (const auto& [name, file] : LargeAnimations()) {
        SCOPED_TRACE(name);
        const fs::path path = dir.Write(name, file);
        bool stop = false;
        std::size_t readsAfterStop = 0;
        bool failReads = false;
        // Fails as the system call would, with -1 and errno set. The type is spelled out there
        // because both returns of the lambda must agree.
        const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
            if (stop) ++readsAfterStop;
            if (failReads) {
                errno = EIO;
                return ssize_t{-1};
            }
            return SystemPreadv(fd, iov, count, offset);
        });
        PictureReadOptions options;
        // Looks at the flag each time the reader asks, so setting stop cancels a reader that is
        // already open.
        options.observer.cancelled = [&] { return stop; };
        {
            const AnimationOpen open = OpenAnimationFile(path, CurrentPreadv(), options);
            ASSERT_TRUE(open.Opened()) << open.message;
            ASSERT_TRUE(open.reader->Next().Given());
            stop = true;
            EXPECT_EQ(open.reader->Next().outcome, FrameRead::Outcome::kCancelled);
            // Cancelled is lasting as well: a second call gives the same answer, and neither call
            // may touch the file.
            EXPECT_EQ(open.reader->Next().outcome, FrameRead::Outcome::kCancelled);
            EXPECT_EQ(readsAfterStop, 0u);
        }
        // The second round uses the same options, so with the flag left on it would be cancelled
        // at once.
        stop = false;
        {
            // WebP is read whole on opening: its frames read nothing more.
            const AnimationOpen open = OpenAnimationFile(path, CurrentPreadv(), options);
            ASSERT_TRUE(open.Opened()) << open.message;
            failReads = true;
            FrameRead read;
            // Frames that were already read in may still be given after the reads begin to fail,
            // so the loop goes on to the first answer that is not a frame.
            do {
                read = open.reader->Next();
            } while (read.Given());
            if (name == "webp") {
                EXPECT_EQ(read.outcome, FrameRead::Outcome::kEnd);
            } else {
                // The message ends in the system's own words for the error, so errno must come
                // through unchanged from the failed read.
                EXPECT_EQ(read.message, std::string(kCannotReadMessage) + std::strerror(EIO) + ".");
                // Shows that the error was met before the last frame, which needs the files to be
                // larger than what is read ahead on opening.
                EXPECT_LT(open.reader->FramesGiven(), open.reader->Info().frames);
            }
            failReads = false;
        }
    }
}

}  // namespace
}  // namespace quellix::test
