// A run of seeds rendered as motion without a window (--frames): each kind's
// frame count and frame times as Pillow and ImageMagick read them; every
// frame exactly the still of its seed and level, in one animated file, in a
// file of its own and on standard output; the frame files' names; the
// refusals of stills kept; an animation in as an animation out, each of its
// frames displaced; and memory that does not grow with the frames.
// The real program, with no display server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "image/AnimationEncoding.h"
#include "image/PictureReader.h"
#include "support/AnimationFiles.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/PictureEncoders.h"

extern char** environ;

namespace quellix::test {
namespace {

struct ProgramRun {
    int status = -1;  // -1 when a signal ended it
    Bytes out;
    std::string err;
    long peakKilobytes = 0;  // its peak resident size, as the kernel counted it
};

// The real program with `arguments`, no display server, its standard output
// and error read as they come. `freedMemoryReused`: under AddressSanitizer,
// memory freed is used again at once, as the program's own allocator does,
// rather than kept aside to catch late uses, which would count as resident.
// `standardInput`: a file as its standard input (else nothing).
ProgramRun Quellix(const std::vector<std::string>& arguments, bool freedMemoryReused = false,
                   const std::filesystem::path& standardInput = "/dev/null") {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv = {QUELLIX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<std::string> environment;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer = text + ":";
        } else if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0) {
            environment.push_back(text);
        }
    }
    if (freedMemoryReused) sanitizer += "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    if (sanitizer.back() == ':') sanitizer.pop_back();
    environment.push_back(sanitizer);
    std::vector<char*> env;
    for (std::string& variable : environment) env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    for (int open = 2; spawned == 0 && open > 0;) {
        if (::poll(fds, 2, 120000) <= 0) break;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
            } else if (fd.fd == out[0]) {
                run.out.insert(run.out.end(), buffer, buffer + n);
            } else {
                run.err.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

std::string S(const std::filesystem::path& path) { return path.string(); }

// The still the window and --output write of the picture at `level` and `seed`.
Bytes Still(const std::filesystem::path& input, const std::filesystem::path& out,
            std::uint32_t seed, int level) {
    const ProgramRun run = Quellix({"--output", S(out), "--seed", std::to_string(seed), "--level",
                                    std::to_string(level), S(input)});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadWholeFile(out);
}

std::set<std::string> Listing(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Red, green, blue and alpha from the top, as Pillow gives a frame.
std::vector<std::uint8_t> RgbaOf(const Bytes& png) {
    const std::optional<ReadAnimation> read = ReadWithPillow(png);
    return read && read->frames.size() == 1 ? read->frames.front() : std::vector<std::uint8_t>{};
}

class BatchFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // Transparency that varies (never 0, whose colour a lossless coder
        // may change), so that every kind's alpha is in question.
        input = files.Write("in.png", EncodePngRgba(PatternRgba(61, 43, true, 3)));
    }
    TempDir files;
    std::filesystem::path input;
};

// Each kind holds the frames asked for, looping for ever, each shown for
// 1000 / F ms, the times adding up to the pace: a GIF's in hundredths.
TEST_F(BatchFrames, EachKindHoldsItsFramesWithTimesThatKeepThePace) {
    struct Case {
        const char* out;
        const char* fps;
        std::vector<int> times;  // milliseconds
        const char* kind;        // as Pillow names it
    };
    const Case cases[] = {
        {"a.webp", "10", {100, 100, 100, 100}, "WEBP"},
        {"a.png", "10", {100, 100, 100, 100}, "PNG"},
        {"a.gif", "10", {100, 100, 100, 100}, "GIF"},
        {"b.webp", "30", {33, 34, 33, 33}, "WEBP"},
        {"b.png", "7", {143, 143, 143, 142}, "PNG"},
        {"b.gif", "30", {30, 40, 30, 30}, "GIF"},
        {"c.gif", "7", {140, 150, 140, 140}, "GIF"},
        // Never under 2 hundredths, which players would show for 10.
        {"d.gif", "60", {20, 20, 20, 20}, "GIF"},
        {"d.png", "60", {17, 16, 17, 17}, "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ProgramRun run = Quellix({"--output", S(files.path() / c.out), "--frames", "4",
                                        "--fps", c.fps, "--seed", "9", S(input)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        const Bytes file = ReadWholeFile(files.path() / c.out);
        const std::optional<ReadAnimation> read = ReadWithPillow(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, c.kind);
        EXPECT_EQ(read->frames.size(), 4u);
        EXPECT_EQ(read->loop, 0);
        EXPECT_EQ(read->times, c.times);
        if (std::string(c.kind) == "GIF") {
            std::vector<int> hundredths;
            for (const int time : c.times) hundredths.push_back(time / 10);
            EXPECT_EQ(IdentifiedTimes(file), hundredths);
        }
    }
}

// Frame k is the still of seed S + k x step (wrapping at 32 bits) at its
// level: in every lossless kind its very pixels, in a GIF the stills
// through the GIF writer (one palette for all), in a file of its own and on
// standard output the still's very bytes.
TEST_F(BatchFrames, EveryFrameIsTheStillOfItsSeedAndLevel) {
    struct Run {
        const char* step;
        const char* level;
        std::vector<std::uint32_t> seeds;
        std::vector<int> levels;
        const char* description;
    };
    const Run runs[] = {
        {"1", "40", {2, 3, 4, 5}, {40, 40, 40, 40}, "Quellix level 40 seed 2 step 1 frames 4"},
        // One pattern growing.
        {"0",
         "0:100",
         {2, 2, 2, 2},
         {0, 33, 67, 100},
         "Quellix level 0:100 seed 2 step 0 frames 4"},
        {"4294967295",
         "100:20",
         {2, 1, 0, 4294967295u},
         {100, 73, 47, 20},
         "Quellix level 100:20 seed 2 step 4294967295 frames 4"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.description);
        const std::filesystem::path dir = files.path() / ("step" + std::string(r.step));
        std::filesystem::create_directory(dir);
        std::vector<Bytes> stills;
        std::vector<Picture> stillPictures;
        Bytes stream;
        for (std::size_t k = 0; k < r.seeds.size(); ++k) {
            stills.push_back(Still(input, dir / ("still" + std::to_string(k) + ".png"), r.seeds[k],
                                   r.levels[k]));
            stream.insert(stream.end(), stills.back().begin(), stills.back().end());
            PictureRead read = DecodePictureBytes(stills.back());
            ASSERT_TRUE(read.Loaded());
            stillPictures.push_back(std::move(read.picture));
        }
        const std::vector<std::string> frames = {"--frames", "4",     "--seed-step", r.step,
                                                 "--level",  r.level, "--seed",      "2"};
        auto with = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.end(), frames.begin(), frames.end());
            arguments.push_back(S(input));
            return arguments;
        };
        const std::string description = std::string(r.description) + " edges clamp";
        for (const PictureFormat format :
             {PictureFormat::Png, PictureFormat::Webp, PictureFormat::Gif}) {
            const std::filesystem::path out = dir / ("out" + std::string(ExtensionOf(format)));
            SCOPED_TRACE(out.filename());
            const ProgramRun run = Quellix(with({"--output", S(out)}));
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes file = ReadWholeFile(out);
            // What the writer makes of the stills themselves, lossless as a
            // still of a PNG is.
            EncodeOptions options;
            options.lossless = format == PictureFormat::Webp;
            options.description = description;
            EXPECT_TRUE(file == WriteAnimation(format, stillPictures, {100}, 0, options))
                << "not the stills' animation";
            if (format == PictureFormat::Gif) continue;
            const std::optional<ReadAnimation> read = ReadWithPillow(file);
            ASSERT_TRUE(read);
            ASSERT_EQ(read->frames.size(), stills.size());
            for (std::size_t k = 0; k < stills.size(); ++k) {
                EXPECT_TRUE(read->frames[k] == RgbaOf(stills[k])) << "frame " << k;
            }
        }
        // A file for each frame, and one after another on standard output:
        // the stills' own bytes, each with its own seed and level.
        const std::filesystem::path frameDir = dir / "frames";
        const ProgramRun each = Quellix(with({"--output-dir", S(frameDir)}));
        ASSERT_EQ(each.status, 0) << each.err;
        for (std::size_t k = 0; k < stills.size(); ++k) {
            EXPECT_TRUE(ReadWholeFile(frameDir / ("in-000" + std::to_string(k + 1) + ".png")) ==
                        stills[k])
                << "frame file " << k;
        }
        const ProgramRun piped = Quellix(with({"--output", "-", "--format", "png"}));
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.out == stream) << "standard output is not the stills in order";
    }
}

// DIR/NAME-0001.EXT on for each FILE, in --format's kind, each file said
// under --verbose with its seed; every FILE's frames start at the run's seed.
TEST_F(BatchFrames, FrameFilesAreNamedAfterTheirPictureAndNumberedFromOne) {
    const Bytes second = EncodePngRgba(PatternRgba(20, 10, false, 1));
    const auto other = files.Write("second shot.png", second);
    const ProgramRun run =
        Quellix({"--output-dir", S(files.path() / "out"), "--frames", "3", "--format", "jpeg",
                 "--seed", "41", "--verbose", S(input), S(other)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        Listing(files.path() / "out"),
        (std::set<std::string>{"in-0001.jpg", "in-0002.jpg", "in-0003.jpg", "second shot-0001.jpg",
                               "second shot-0002.jpg", "second shot-0003.jpg"}));
    const std::string out = S(files.path() / "out");
    EXPECT_EQ(run.err, "quellix: " + out + "/in-0001.jpg: level 50, seed 41\n" + "quellix: " + out +
                           "/in-0002.jpg: level 50, seed 42\n" + "quellix: " + out +
                           "/in-0003.jpg: level 50, seed 43\n" + "quellix: " + out +
                           "/second shot-0001.jpg: level 50, seed 41\n" + "quellix: " + out +
                           "/second shot-0002.jpg: level 50, seed 42\n" + "quellix: " + out +
                           "/second shot-0003.jpg: level 50, seed 43\n");
}

// The refusals of stills hold for frames: a frame's file that is one of the
// pictures is refused before anything is written; one frame of a kind that
// holds no animation is its still, which says how it was asked for.
TEST_F(BatchFrames, TheRefusalsOfStillsHoldAndOneFrameOfAStillKindIsItsStill) {
    const std::filesystem::path dir = files.path() / "d";
    std::filesystem::create_directory(dir);
    const auto first = files.Write("d/x-0002.png", ReadWholeFile(input));
    const auto second = files.Write("d/x.png", ReadWholeFile(input));
    const ProgramRun same = Quellix({"--output-dir", S(dir), "--frames", "3", S(first), S(second)});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "quellix: cannot write " + S(dir / "x-0002.png") +
                            ": it is the same file as the picture " + S(first) + "\n");
    EXPECT_EQ(ReadWholeFile(first), ReadWholeFile(input));
    EXPECT_FALSE(std::filesystem::exists(dir / "x-0001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x-0002-0001.png"));

    const ProgramRun one = Quellix(
        {"--output", S(files.path() / "one.tif"), "--frames", "1", "--seed", "5", S(input)});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(one.err.empty());
    const std::optional<DecodedPicture> tiff = DecodeTiff(ReadWholeFile(files.path() / "one.tif"));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->description, "Quellix level 50 seed 5 step 1 frames 1 edges clamp");
    const Bytes still = Still(input, files.path() / "still.png", 5, 50);
    const std::optional<DecodedPicture> png = DecodePng(still);
    ASSERT_TRUE(png);
    EXPECT_EQ(tiff->pixels, png->pixels);
}

// Frames go to the encoder as they are made: 200 frames take no more memory
// than 20 (a WebP no more than what its compressed frames take, which its
// container needs before it is written), where keeping them would take
// 7.9 MB for every 10 frames.
TEST_F(BatchFrames, MemoryDoesNotGrowWithTheNumberOfFrames) {
    // Smooth, so that WebP's compressed frames are far smaller than the
    // frames themselves.
    const auto picture = files.Write(
        "big.png",
        Encode(SmoothPicture(512, 384, PixelLayout::Rgba32, Alpha::Varying), PictureFormat::Png));
    const long frameBytes = 512L * 384L * 4L;
    for (const char* extension : {".png", ".gif", ".webp"}) {
        SCOPED_TRACE(extension);
        long peaks[2] = {};
        long sizes[2] = {};
        const int counts[2] = {20, 200};
        for (int i = 0; i < 2; ++i) {
            const auto out = files.path() / ("m" + std::to_string(counts[i]) + extension);
            const ProgramRun run = Quellix({"--output", S(out), "--frames",
                                            std::to_string(counts[i]), "--seed", "3", S(picture)},
                                           true);
            ASSERT_EQ(run.status, 0) << run.err;
            peaks[i] = run.peakKilobytes * 1024;
            sizes[i] = static_cast<long>(std::filesystem::file_size(out));
            std::filesystem::remove(out);
        }
        const long growth = peaks[1] - peaks[0];
        if (std::string(extension) == ".webp") {
            // The compressed frames WebP keeps, the file put together from
            // them and again with its metadata: no more than that.
            EXPECT_LE(growth, 4 * (sizes[1] - sizes[0]) + 8 * 1024 * 1024)
                << peaks[0] << " then " << peaks[1] << " bytes at its peak, files of " << sizes[0]
                << " and " << sizes[1];
        } else {
            EXPECT_LE(growth, 8 * 1024 * 1024)
                << peaks[0] << " then " << peaks[1] << " bytes at its peak, where the frames "
                << "would take " << frameBytes * (counts[1] - counts[0]);
        }
    }
}

// A still of a kind that may hold an animation, into a kind that holds one,
// is looked into for frames and then streams as any still: an 8000 x 8000
// PNG into PNG stays far below its 256 MB of rows.
TEST_F(BatchFrames, AStillThatCouldHaveBeenAnAnimationStreams) {
    // Made by another process: the program starts as a copy of this one,
    // and its peak counts from the largest this one has been.
    const auto large = files.path() / "large.png";
    const std::string make =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "Image.linear_gradient('L').resize((8000, 8000)).convert('RGBA')"
        ".save(sys.argv[1], compress_level=1)\" '" +
        S(large) + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const ProgramRun idle = Quellix({"--version"}, true);
    const ProgramRun run = Quellix({"--output", S(files.path() / "out.png"), S(large)}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    const long rows = 8000L * 8000L * 4L;
    EXPECT_LT((run.peakKilobytes - idle.peakKilobytes) * 1024, rows / 2)
        << run.peakKilobytes << " KiB at its peak";
}

// An animated GIF, PNG or WebP stays an animation in every kind that holds
// one: frame k is the still of its own frame k at seed S + k, shown for its
// own time and looping as it did; in a still kind it is its first frame.
// --fps sets the times, --frames N takes the first N frames, and a file for
// each frame holds its still.
TEST_F(BatchFrames, AnAnimationInStaysAnAnimationOutEachOfItsFramesDisplaced) {
    const std::vector<Picture> frames =
        RolledFrames(MakePicture(48, 32, PixelLayout::Rgba32, Alpha::Opaque, PatternPixel), 3, 11);
    const std::vector<std::uint32_t> times = {70, 120, 250};
    struct Input {
        const char* name;
        PictureFormat format;
    };
    std::vector<Bytes> gifStills;
    for (const Input in : {Input{"in.gif", PictureFormat::Gif}, Input{"in.png", PictureFormat::Png},
                           Input{"in.webp", PictureFormat::Webp}}) {
        SCOPED_TRACE(in.name);
        EncodeOptions lossless;
        lossless.lossless = true;
        const Bytes animated = WriteAnimation(in.format, frames, times, 0, lossless);
        const auto animation = files.Write(in.name, animated);
        // Its frames as a viewer shows them, each a still of its own, and the
        // program's still of each at its seed.
        const std::optional<ReadAnimation> own = ReadWithPillow(animated);
        ASSERT_TRUE(own);
        ASSERT_EQ(own->frames.size(), 3u);
        std::vector<Bytes> stills;
        std::vector<Picture> stillPictures;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Rgba frame{own->width, own->height, own->frames[k]};
            const auto file =
                files.Write("frame" + std::to_string(k) + ".png", EncodePngRgba(frame, false));
            stills.push_back(
                Still(file, files.path() / ("still" + std::to_string(k) + ".png"), 60 + k, 50));
            PictureRead read = DecodePictureBytes(stills.back());
            ASSERT_TRUE(read.Loaded());
            stillPictures.push_back(std::move(read.picture));
        }
        if (in.format == PictureFormat::Gif) gifStills = stills;
        for (const char* out : {"out.gif", "out.webp", "out.png"}) {
            SCOPED_TRACE(out);
            const auto target = files.path() / out;
            const ProgramRun run = Quellix({"--output", S(target), "--seed", "60", S(animation)});
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes file = ReadWholeFile(target);
            const std::optional<ReadAnimation> read = ReadWithPillow(file);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->times, (std::vector<int>{70, 120, 250}));
            EXPECT_EQ(read->loop, 0);
            ASSERT_EQ(read->frames.size(), 3u);
            const PictureFormat format = *PictureFormatOfName(target);
            if (format == PictureFormat::Gif) {
                EncodeOptions options;
                options.description = "Quellix level 50 seed 60 step 1 frames 3 edges clamp";
                EXPECT_TRUE(file == WriteAnimation(format, stillPictures, times, 0, options))
                    << "not its stills' GIF";
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_TRUE(read->frames[k] == RgbaOf(stills[k])) << "frame " << k;
            }
        }
        // A still kind: the still of its first frame, nearer to it than to
        // the second's by far.
        const ProgramRun jpeg =
            Quellix({"--output", S(files.path() / "first.jpg"), "--seed", "60", S(animation)});
        ASSERT_EQ(jpeg.status, 0) << jpeg.err;
        const std::optional<DecodedPicture> shown =
            DecodeJpeg(ReadWholeFile(files.path() / "first.jpg"));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->description, "Quellix level 50 seed 60 edges clamp");
        auto distance = [&](const Bytes& png) {
            const std::vector<std::uint8_t> rgba = RgbaOf(png);
            double total = 0;
            for (std::size_t i = 0, j = 0; i + 3 < rgba.size() && j + 2 < shown->pixels.size();
                 i += 4, j += 3) {
                for (int c = 0; c < 3; ++c)
                    total += std::abs(int{rgba[i + c]} - shown->pixels[j + c]);
            }
            return total / static_cast<double>(shown->pixels.size());
        };
        EXPECT_LT(distance(stills[0]) * 3, distance(stills[1]));
    }

    const auto gif = files.path() / "in.gif";
    // A pace asked for, and the first two frames only.
    const ProgramRun paced = Quellix({"--output", S(files.path() / "paced.webp"), "--fps", "25",
                                      "--frames", "2", "--seed", "60", S(gif)});
    ASSERT_EQ(paced.status, 0) << paced.err;
    const std::optional<ReadAnimation> read =
        ReadWithPillow(ReadWholeFile(files.path() / "paced.webp"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->times, (std::vector<int>{40, 40}));
    // A file as standard input is read again for its frames.
    const ProgramRun piped =
        Quellix({"--output", "-", "--format", "png", "--seed", "60", "-"}, false, gif);
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::optional<ReadAnimation> fromInput = ReadWithPillow(piped.out);
    ASSERT_TRUE(fromInput);
    EXPECT_EQ(fromInput->frames.size(), 3u);
    // A file for each frame, no more than it has.
    const ProgramRun each = Quellix(
        {"--output-dir", S(files.path() / "each"), "--frames", "5", "--seed", "60", S(gif)});
    ASSERT_EQ(each.status, 0) << each.err;
    EXPECT_EQ(Listing(files.path() / "each"),
              (std::set<std::string>{"in-0001.png", "in-0002.png", "in-0003.png"}));
    EXPECT_TRUE(RgbaOf(ReadWholeFile(files.path() / "each" / "in-0002.png")) ==
                RgbaOf(gifStills[1]))
        << "the second frame's file is not its still";
}

}  // namespace
}  // namespace quellix::test
