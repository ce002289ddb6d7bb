// Rendering to files without a window, as a Unix tool is used: every kind of
// picture in and out (level 0 is the picture itself), transparency, colour
// profiles, upright photos and the seed in the file's own metadata; standard
// input and output; names as bytes; folders made; every failure one line with
// the system's reason, said as it happens; memory limits; a replaced file's
// permissions. The real program, run with argv bytes and no display server.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/PictureReader.h"
#include "seams/LeakCheck.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/LibraryDecoders.h"
#include "support/PictureEncoders.h"
#include "support/SavedPictures.h"

extern char** environ;

namespace quellix::test {
namespace {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when a signal ended it
    int signal = 0;
    Bytes out;
    std::string err;
    // The time the first line reached standard error, and the end, since the start.
    std::chrono::milliseconds firstLine{-1};
    std::chrono::milliseconds ended{0};
};

// The program with `arguments` as bytes (after `wrapper`, e.g. prlimit),
// `input` on its standard input, no display server.
ProgramRun Quellix(const std::vector<std::string>& arguments, const Bytes& input = {},
                   const std::vector<std::string>& wrapper = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    std::vector<std::string> argv = wrapper;
    argv.push_back(QUELLIX_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Standard input written whole, then closed.
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(in[1]);
    ProgramRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, 60000) <= 0) break;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            if (fd.fd == out[0]) {
                run.out.insert(run.out.end(), buffer, buffer + n);
            } else {
                run.err.append(buffer, static_cast<std::size_t>(n));
                if (run.firstLine.count() < 0 && run.err.find('\n') != std::string::npos) {
                    run.firstLine = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start);
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.ended = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::string S(const std::filesystem::path& path) { return path.native(); }

std::optional<DecodedPicture> DecodeAny(const Bytes& file, PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return DecodePng(file);
        case PictureFormat::Jpeg:
            return DecodeJpeg(file);
        case PictureFormat::Webp:
            return DecodeWebp(file);
        case PictureFormat::Tiff:
            return DecodeTiff(file);
        case PictureFormat::Gif:
            return DecodeGif(file);
        case PictureFormat::Bmp:
            break;
    }
    const PictureRead read = DecodePictureBytes(file);
    if (!read.Loaded()) return std::nullopt;
    DecodedPicture picture{read.picture.width, read.picture.height, 3, {}, {}, {}};
    for (std::int32_t y = read.picture.height - 1; y >= 0; --y) {
        const std::uint8_t* row = read.picture.Row(y);
        for (std::int32_t x = 0; x < read.picture.width; ++x) {
            picture.pixels.insert(picture.pixels.end(),
                                  {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
        }
    }
    return picture;
}

// What an RGBA picture becomes in a kind without transparency: laid over white.
std::vector<std::uint8_t> OverWhite(const Rgba& picture) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        const unsigned alpha = picture.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            rgb.push_back(static_cast<std::uint8_t>(
                (picture.pixels[i + c] * alpha + 255 * (255 - alpha) + 127) / 255));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> WithoutAlpha(const Rgba& picture) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        rgb.insert(rgb.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   picture.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    return rgb;
}

class BatchKinds : public ::testing::Test {
protected:
    TempDir files;
};

// Level 0 shows the picture itself: every lossless kind in gives its pixels
// back exactly in every lossless kind out, its transparency kept where the
// kind holds it and laid over white where not.
TEST_F(BatchKinds, AtLevelZeroEveryLosslessKindInComesOutAsItsPixelsInEveryKindOut) {
    const Rgba picture = PatternRgba(37, 23, true, 4);
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"in.png", EncodePngRgba(picture)},
        {"in.webp", EncodeWebp(picture, true)},
        {"in.tif", EncodeTiffRgba(picture, true)},
    };
    struct Output {
        const char* extension;
        PictureFormat format;
        bool alpha;
    };
    const Output outputs[] = {{".png", PictureFormat::Png, true},
                              {".webp", PictureFormat::Webp, true},
                              {".tif", PictureFormat::Tiff, true},
                              {".bmp", PictureFormat::Bmp, false}};
    for (const Input& in : inputs) {
        const auto path = files.Write(in.name, in.bytes);
        for (const Output& out : outputs) {
            SCOPED_TRACE(std::string(in.name) + " to " + out.extension);
            const auto target = files.path() / (std::string(in.name) + out.extension);
            const ProgramRun run =
                Quellix({"--output", S(target), "--level", "0", "--seed", "9", S(path)});
            ASSERT_EQ(run.status, 0) << run.err;
            const auto written = DecodeAny(FileBytes(target), out.format);
            ASSERT_TRUE(written);
            ASSERT_EQ(written->width, 37);
            ASSERT_EQ(written->height, 23);
            if (out.alpha) {
                ASSERT_EQ(written->channels, 4);
                EXPECT_TRUE(written->pixels == picture.pixels);
            } else {
                EXPECT_TRUE(written->pixels == OverWhite(picture));
            }
        }
    }
}

// Lossy kinds: JPEG in is the picture libjpeg-turbo decodes; JPEG out is
// close; WebP is lossless unless the picture lost detail or a quality is asked.
TEST_F(BatchKinds, LossyKindsAndTheWebpRule) {
    const Rgba picture = PatternRgba(64, 40, false, 2);
    const Bytes jpeg = EncodeJpeg(picture);
    const auto jpegPath = files.Write("photo.jpg", jpeg);
    const ProgramRun toPng =
        Quellix({"--output", S(files.path() / "photo.png"), "--level", "0", S(jpegPath)});
    ASSERT_EQ(toPng.status, 0) << toPng.err;
    EXPECT_TRUE(DecodePng(FileBytes(files.path() / "photo.png"))->pixels ==
                WithoutAlpha(DecodeJpegWithLibjpeg(jpeg)));

    const auto pngPath = files.Write("flat.png", EncodePngRgba(picture, false));
    const ProgramRun lossless =
        Quellix({"--output", S(files.path() / "flat.webp"), "--level", "0", S(pngPath)});
    ASSERT_EQ(lossless.status, 0) << lossless.err;
    EXPECT_TRUE(DecodeWebp(FileBytes(files.path() / "flat.webp"))->pixels == WithoutAlpha(picture));
    const ProgramRun asked = Quellix({"--output", S(files.path() / "asked.webp"), "--quality", "30",
                                      "--level", "0", S(pngPath)});
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_FALSE(DecodeWebp(FileBytes(files.path() / "asked.webp"))->pixels ==
                 WithoutAlpha(picture));
    const ProgramRun fromJpeg =
        Quellix({"--output", S(files.path() / "photo.webp"), "--level", "0", S(jpegPath)});
    ASSERT_EQ(fromJpeg.status, 0) << fromJpeg.err;
    // A JPEG has lost detail already: its WebP is lossy ("VP8 "), a PNG's lossless ("VP8L").
    auto chunkOf = [](const Bytes& webp) {
        const std::string text(webp.begin(), webp.end());
        return text.find("VP8L") != std::string::npos ? "VP8L" : "VP8 ";
    };
    EXPECT_STREQ(chunkOf(FileBytes(files.path() / "photo.webp")), "VP8 ");
    EXPECT_STREQ(chunkOf(FileBytes(files.path() / "flat.webp")), "VP8L");
    EXPECT_STREQ(chunkOf(FileBytes(files.path() / "asked.webp")), "VP8 ");

    const ProgramRun toJpeg =
        Quellix({"--output", S(files.path() / "again.jpg"), "--level", "0", S(pngPath)});
    ASSERT_EQ(toJpeg.status, 0) << toJpeg.err;
    const auto again = DecodeJpeg(FileBytes(files.path() / "again.jpg"));
    ASSERT_TRUE(again);
    double error = 0;
    const auto expected = WithoutAlpha(picture);
    for (std::size_t i = 0; i < expected.size(); ++i)
        error += std::abs(again->pixels[i] - expected[i]);
    EXPECT_LT(error / static_cast<double>(expected.size()), 8.0);
}

// The seed in the file's own metadata, the profile carried unchanged, and a
// photo written upright without its turning tag.
TEST_F(BatchKinds, MetadataProfileAndOrientationTravelWithThePicture) {
    const Bytes profile = IccProfile(3000);
    const Rgba picture = PatternRgba(30, 20, false, 5);
    const Bytes jpeg = EncodeJpeg(picture, JpegOptions().Icc(profile).App1(ExifBlock(6, true)));
    const auto path = files.Write("turned.jpg", jpeg);
    for (const char* name : {"out.png", "out.jpg", "out.webp", "out.tif"}) {
        SCOPED_TRACE(name);
        const auto target = files.path() / name;
        const ProgramRun run =
            Quellix({"--output", S(target), "--level", "0", "--seed", "77", S(path)});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto format = *PictureFormatOfName(target);
        const auto written = DecodeAny(FileBytes(target), format);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->icc, profile);
        EXPECT_EQ(written->description, "Quellix level 0 seed 77");
        // Orientation 6: the stored 30 x 20 is shown turned, 20 x 30.
        EXPECT_EQ(written->width, 20);
        EXPECT_EQ(written->height, 30);
        // Read again, nothing turns it a second time.
        const PictureRead reread = DecodePictureBytes(FileBytes(target));
        ASSERT_TRUE(reread.Loaded()) << reread.message;
        EXPECT_EQ(reread.picture.width, 20);
    }
}

TEST_F(BatchKinds, StandardInputAndOutputMakeAPipe) {
    const Bytes png = EncodePngRgba(PatternRgba(25, 15, true, 1));
    const ProgramRun piped = Quellix({"--output", "-", "--level", "0", "-"}, png);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.err.empty());
    const auto decoded = DecodePng(piped.out);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->pixels == PatternRgba(25, 15, true, 1).pixels);

    const ProgramRun asBmp = Quellix({"--output", "-", "--format", "bmp", "-"}, png);
    ASSERT_EQ(asBmp.status, 0) << asBmp.err;
    ASSERT_GE(asBmp.out.size(), 2u);
    EXPECT_EQ(asBmp.out[0], 'B');
    EXPECT_EQ(asBmp.out[1], 'M');

    const ProgramRun nothing = Quellix({"--output", "-", "-"}, Bytes{'n', 'o'});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(nothing.out.empty());
    EXPECT_EQ(nothing.err,
              "quellix: -: The file is not a picture this program reads: it is not a "
              "BMP, PNG, JPEG, WebP or TIFF file\n");
}

// A file name is bytes from argv to open(); shown, it is one line.
TEST_F(BatchKinds, NamesKeepTheirBytesAndAreShownOnOneLine) {
    const auto good = files.Write("good.bmp", BmpWriter(6, 4).File());
    const auto output = files.path() / "o\xff.png";
    const ProgramRun one = Quellix({"--output", S(output), S(good)});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(files.path() / "o\xef\xbf\xbd.png"));

    const auto first = files.Write("\xff.bmp", BmpWriter(5, 3).File());
    const auto second = files.Write("\xfe.bmp", BmpWriter(9, 7).File());
    const ProgramRun pair = Quellix({"--output", S(files.path() / "\xfd.bmp"), S(second)});
    ASSERT_EQ(pair.status, 0) << pair.err;
    EXPECT_EQ(DecodePictureBytes(FileBytes(files.path() / "\xfd.bmp")).picture.width, 9);
    const ProgramRun both =
        Quellix({"--output-dir", S(files.path() / "made" / "deep"), S(first), S(second)});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(Listing(files.path() / "made" / "deep"),
              (std::set<std::string>{"\xff.png", "\xfe.png"}));

    const ProgramRun odd =
        Quellix({"--output", S(files.path() / "x.png"), S(files.path() / "bad\nname\x1b.bmp")});
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.err, "quellix: '" + S(files.path()) +
                           "/bad\\nname\\033.bmp': The file cannot be opened: No such file or "
                           "directory\n");
}

// A failure is said when it happens, not once the whole run is over.
TEST_F(BatchKinds, EachFailureIsSaidAsItHappens) {
    std::vector<std::string> arguments = {"--output-dir", S(files.path() / "out"),
                                          S(files.path() / "missing.bmp")};
    const auto big = files.Write("big.bmp", BmpWriter(1500, 1500).File());
    for (int i = 0; i < 12; ++i) {
        const auto copy = files.path() / ("big" + std::to_string(i) + ".bmp");
        std::filesystem::create_hard_link(big, copy);
        arguments.push_back(S(copy));
    }
    const ProgramRun run = Quellix(arguments);
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.firstLine.count(), 0);
    EXPECT_LT(run.firstLine.count() * 2, run.ended.count())
        << "the failure was said " << run.firstLine.count() << " ms in, the run ended at "
        << run.ended.count() << " ms";
}

// The system's reason for a full disk, through the same path for every kind.
TEST_F(BatchKinds, AFullDiskIsSaidInTheSystemsWords) {
    // Noise, which no kind compresses into the small file system.
    std::vector<std::uint8_t> noise(StoredRowBytes(400) * 400);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const auto input = files.Write("input.bmp", BmpWriter(400, 400).Rows(noise).File());
    const auto mount = files.path() / "small";
    std::filesystem::create_directory(mount);
    for (const char* name : {"x.bmp", "x.png", "x.jpg", "x.webp", "x.tif"}) {
        SCOPED_TRACE(name);
        const std::string target = S(mount / name);
        // A 64 KiB file system of its own, in a mount namespace of its own:
        // root's, or an unprivileged user's inside a user namespace. Only the
        // mount holding the folder is made private, since in a chroot "/"
        // is no mount point (and there a user namespace cannot be made).
        std::vector<std::string> launcher = {"unshare", "-m", "--propagation", "unchanged"};
        if (::geteuid() != 0) launcher.insert(launcher.begin() + 1, "-r");
        launcher.insert(launcher.end(),
                        {"sh", "-c",
                         "mount --make-private \"$(findmnt -n -o TARGET --target '" + S(mount) +
                             "')\" && mount -t tmpfs -o size=64k tmpfs '" + S(mount) +
                             "' && exec \"$0\" \"$@\""});
        const ProgramRun run =
            Quellix({"--output", target, "--level", "30", S(input)}, {}, launcher);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "quellix: cannot write " + target + ": No space left on device\n");
    }
}

// Under any address-space limit: the work done, or a clear word about memory
// and status 1; never a crash inside a driver.
TEST_F(BatchKinds, UnderAnAddressSpaceLimitTheWorkIsDoneOrMemoryIsNamed) {
#ifdef QUELLIX_LEAK_CHECKING
    GTEST_SKIP() << "AddressSanitizer's own shadow memory does not fit under such a limit";
#endif
    const auto small = files.Write("small.bmp", BmpWriter(300, 200).File());
    const auto large = files.Write("large.bmp", BmpWriter(8000, 8000).File());
    for (const char* limit : {"--as=300000000", "--as=1000000000"}) {
        SCOPED_TRACE(limit);
        const ProgramRun fits = Quellix({"--output", S(files.path() / "small.png"), S(small)}, {},
                                        {"prlimit", limit, "--"});
        EXPECT_EQ(fits.signal, 0);
        EXPECT_EQ(fits.status, 0) << fits.err;
        const ProgramRun tooLarge = Quellix({"--output", S(files.path() / "large.png"), S(large)},
                                            {}, {"prlimit", "--as=300000000", "--"});
        EXPECT_EQ(tooLarge.signal, 0) << "ended by signal " << tooLarge.signal;
        EXPECT_EQ(tooLarge.status, 1);
        EXPECT_NE(tooLarge.err.find("memory"), std::string::npos) << tooLarge.err;
        EXPECT_EQ(std::count(tooLarge.err.begin(), tooLarge.err.end(), '\n'), 1);
    }
}

TEST_F(BatchKinds, AReplacedFileKeepsItsPermissions) {
    const auto input = files.Write("input.bmp", BmpWriter(8, 8).File());
    const auto target = files.Write("kept.png", {'o', 'l', 'd'});
    ::chmod(target.c_str(), 0444);
    const ProgramRun run = Quellix({"--output", S(target), S(input)});
    if (geteuid() == 0) {
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0444u);
        EXPECT_TRUE(DecodePng(FileBytes(target)));
    } else {
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace
}  // namespace quellix::test
