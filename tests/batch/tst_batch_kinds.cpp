// Rendering to files without a window, as a Unix tool is used: every kind of
// picture in and out (level 0 is the picture itself), transparency, colour
// profiles, upright photos and the seed in the file's own metadata; standard
// input and output; names as bytes; folders made; every failure one line with
// the system's reason, said as it happens; memory limits; a replaced file's
// permissions; an output that is an input, terminals in place of pictures and
// saves ended by signals. The real program, run with argv bytes and no
// display server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/PictureReader.h"
#include "seams/LeakCheck.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/IccProfiles.h"
#include "support/LibraryDecoders.h"
#include "support/Mounts.h"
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
    const Bytes profile = RgbProfile();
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
        EXPECT_EQ(written->description, "Quellix level 0 seed 77 edges clamp");
        // Orientation 6: the stored 30 x 20 is shown turned, 20 x 30.
        EXPECT_EQ(written->width, 20);
        EXPECT_EQ(written->height, 30);
        // Read again, nothing turns it a second time.
        const PictureRead reread = DecodePictureBytes(FileBytes(target));
        ASSERT_TRUE(reread.Loaded()) << reread.message;
        EXPECT_EQ(reread.picture.width, 20);
    }
}

// A profile goes out only where it describes the pixels written; what was
// done with it is said under --verbose.
TEST_F(BatchKinds, ColourInformationDescribesThePixelsInEveryKindOut) {
    const Rgba picture = PatternRgba(64, 48, false, 2);
    Bytes junk(1 << 20);
    std::uint32_t state = 9;
    for (std::uint8_t& byte : junk) {
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    }
    PngLayout grey;
    grey.width = 64;
    grey.height = 48;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.icc = LinearGreyProfile();
    grey.sample = [](int x, int y, int) { return static_cast<unsigned>((x * 4 + y) % 256); };
    struct Case {
        const char* name;
        Bytes file;
        std::string note;
    };
    const Case cases[] = {
        {"cmyk.jpg", EncodeJpeg(picture, JpegOptions().Colours(JCS_CMYK).Icc(CmykProfile())),
         "its CMYK colours were turned into sRGB through its colour profile"},
        {"grey.png", EncodePng(grey),
         "its grey colours were turned into sRGB through its colour profile"},
        {"noise.jpg", EncodeJpeg(picture, JpegOptions().Icc(junk)),
         "its colour profile cannot be read and was left out"},
    };
    for (const Case& c : cases) {
        const auto input = files.Write(c.name, c.file);
        for (const char* name : {"out.png", "out.jpg", "out.webp", "out.tif"}) {
            SCOPED_TRACE(std::string(c.name) + " to " + name);
            const auto target = files.path() / name;
            const ProgramRun run = Quellix({"--output", S(target), "--verbose", S(input)});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.rfind("quellix: " + S(input) + ": " + c.note + "\n", 0), 0u)
                << run.err;
            const auto written = DecodeAny(FileBytes(target), *PictureFormatOfName(target));
            ASSERT_TRUE(written);
            EXPECT_TRUE(written->icc.empty());
            EXPECT_LT(std::filesystem::file_size(target), 200000u);
        }
    }
    // gAMA and cHRM go on into a PNG, which has room for them.
    PngLayout gamma;
    gamma.width = 20;
    gamma.height = 10;
    gamma.colourType = PNG_COLOR_TYPE_RGB;
    gamma.colour = {
        100000, std::array<std::uint32_t, 8>{31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000},
        std::nullopt};
    gamma.sample = [](int x, int y, int ch) { return static_cast<unsigned>(x * 9 + y * 3 + ch); };
    const auto input = files.Write("linear.png", EncodePng(gamma));
    const auto target = files.path() / "linear-out.png";
    const ProgramRun run = Quellix({"--output", S(target), S(input)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DecodePictureBytes(FileBytes(target)).picture.colourChunks, gamma.colour);
}

// A 400 x 300 BMP, black on the left half and white on the right: at level
// 100 and seed 1, lookups that wrap darken the last columns.
Bytes HalvesFile() {
    constexpr std::int32_t kWidth = 400;
    constexpr std::int32_t kHeight = 300;
    Bytes rows(StoredRowBytes(kWidth) * kHeight, 0);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::fill_n(
            rows.begin() + static_cast<std::ptrdiff_t>(StoredRowBytes(kWidth) * y + kWidth / 2 * 3),
            kWidth / 2 * 3, std::uint8_t{255});
    }
    return BmpWriter(kWidth, kHeight).Rows(rows).File();
}

// FNV-1a of a BMP file's rows, from its bfOffBits on.
std::string RowsFingerprint(const Bytes& bmp) {
    if (bmp.size() < 14) return {};
    const std::size_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | std::size_t{bmp[13]} << 24;
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = offset; i < bmp.size(); ++i) hash = (hash ^ bmp[i]) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Lookups past an edge take the edge pixel unless --edges wrap asks for the
// opposite side's, which gives the very rows the build before clamp existed
// wrote for this file, level and seed; the file says which it was.
TEST_F(BatchKinds, EdgesClampUnlessWrapIsAskedForWhichKeepsTheEarlierBytes) {
    const auto input = files.Write("halves.bmp", HalvesFile());
    const std::vector<std::string> pattern = {"--level", "100", "--seed", "1"};
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), pattern.begin(), pattern.end());
        arguments.push_back(S(input));
        const ProgramRun ran = Quellix(arguments);
        EXPECT_EQ(ran.status, 0) << ran.err;
    };
    run({"--output", S(files.path() / "clamped.bmp")});
    run({"--output", S(files.path() / "clamped.png")});
    run({"--output-dir", S(files.path() / "wrapped"), "--format", "bmp", "--edges", "wrap"});
    run({"--output", S(files.path() / "wrapped.png"), "--edges", "wrap"});

    // The last column: white whatever the row when clamped; darker in places
    // when wrapped.
    auto lastColumn = [](const DecodedPicture& picture) {
        std::vector<std::uint8_t> column;
        for (int y = 0; y < picture.height; ++y) {
            column.push_back(picture.pixels[static_cast<std::size_t>(
                (y * picture.width + picture.width - 1) * picture.channels)]);
        }
        return column;
    };
    const auto clamped = DecodeAny(FileBytes(files.path() / "clamped.bmp"), PictureFormat::Bmp);
    const auto wrapped =
        DecodeAny(FileBytes(files.path() / "wrapped" / "halves.bmp"), PictureFormat::Bmp);
    ASSERT_TRUE(clamped);
    ASSERT_TRUE(wrapped);
    const std::vector<std::uint8_t> white(300, 255);
    EXPECT_EQ(lastColumn(*clamped), white);
    const std::vector<std::uint8_t> wrappedColumn = lastColumn(*wrapped);
    EXPECT_LT(*std::min_element(wrappedColumn.begin(), wrappedColumn.end()), 128);
    EXPECT_EQ(RowsFingerprint(FileBytes(files.path() / "wrapped" / "halves.bmp")),
              "e69e121c35203f45");

    const auto clampedPng = DecodePng(FileBytes(files.path() / "clamped.png"));
    const auto wrappedPng = DecodePng(FileBytes(files.path() / "wrapped.png"));
    ASSERT_TRUE(clampedPng);
    ASSERT_TRUE(wrappedPng);
    EXPECT_EQ(clampedPng->description, "Quellix level 100 seed 1 edges clamp");
    EXPECT_EQ(wrappedPng->description, "Quellix level 100 seed 1 edges wrap");
    EXPECT_EQ(clampedPng->pixels, clamped->pixels);
    EXPECT_EQ(wrappedPng->pixels, wrapped->pixels);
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
              "BMP, PNG, JPEG, WebP, TIFF or GIF file\n");
    // An endless stream is refused from its first bytes, not read until memory runs out.
    const ProgramRun endless =
        Quellix({"--output", "-", "-"}, {}, {"sh", "-c", "exec \"$0\" \"$@\" </dev/zero"});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, nothing.err);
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

// Pictures are written side by side, each beside the end of the one before:
// their failures are said all the same in the order of the files, one line
// each, and the others are written.
TEST_F(BatchKinds, FailuresAreSaidInTheOrderOfTheFiles) {
    const auto out = files.path() / "out";
    std::filesystem::create_directories(out / "b.png");  // a folder where b's picture goes
    std::vector<std::string> arguments = {"--output-dir", S(out)};
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        const auto input = files.path() / (std::string(name) + ".bmp");
        if (std::string(name) != "c") files.Write(input.filename(), BmpWriter(900, 700).File());
        arguments.push_back(S(input));
    }
    const ProgramRun run = Quellix(arguments);
    EXPECT_EQ(run.status, 1);
    const std::string b = "quellix: cannot write " + S(out / "b.png") + ": ";
    const std::string c = "quellix: " + S(files.path() / "c.bmp") + ": ";
    ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_EQ(run.err.rfind(b, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n" + c), std::string::npos) << run.err;
    for (const char* written : {"a.png", "d.png", "e.png"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(out / written)) << written;
    }
}

// The system's reason for a full disk, through the same path for every kind.
TEST_F(BatchKinds, AFullDiskIsSaidInTheSystemsWords) {
    const auto mount = files.path() / "small";
    std::filesystem::create_directory(mount);
    // A 64 KiB file system of its own, in a mount namespace of its own: root's,
    // or an unprivileged user's inside a user namespace. Only the mount that
    // holds the folder is made private, so that the new one reaches nobody
    // else; where that mount cannot be seen (a chroot whose root is no mount
    // point) nothing can be mounted without the whole machine seeing it.
    const std::string holder = MountHolding(mount);
    if (holder.empty()) {
        GTEST_SKIP() << "no mount that holds " << mount
                     << " is visible here (a chroot?): a file system mounted for the test "
                        "would show on the whole machine";
    }
    std::vector<std::string> launcher = {"unshare", "-m", "--propagation", "unchanged"};
    if (::geteuid() != 0) {
        if (std::system("unshare -r -m true 2>/dev/null") != 0) {
            GTEST_SKIP() << "no user namespace in which to mount a file system of the test's own";
        }
        launcher.insert(launcher.begin() + 1, "-r");
    }
    launcher.insert(launcher.end(),
                    {"sh", "-c",
                     "mount --make-private '" + holder + "' && mount -t tmpfs -o size=64k tmpfs '" +
                         S(mount) + "' && exec \"$0\" \"$@\""});
    // Noise, which no kind compresses into the small file system.
    std::vector<std::uint8_t> noise(StoredRowBytes(400) * 400);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const auto input = files.Write("input.bmp", BmpWriter(400, 400).Rows(noise).File());
    for (const char* name : {"x.bmp", "x.png", "x.jpg", "x.webp", "x.tif"}) {
        SCOPED_TRACE(name);
        const std::string target = S(mount / name);
        const ProgramRun run =
            Quellix({"--output", target, "--level", "30", S(input)}, {}, launcher);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "quellix: cannot write " + target + ": No space left on device\n");
    }
}

// Under any address-space limit: the work done, or a clear word about memory
// and status 1; never a crash inside a driver. A BMP streams through the
// export a few bands at a time: a 10000 x 10000 one (300 MB of rows, more
// than the limit itself) renders to PNG under 300 MB, the same bytes as
// without a limit; lossless WebP, which its encoder holds whole, does not
// fit and says so.
TEST_F(BatchKinds, UnderAnAddressSpaceLimitTheWorkIsDoneOrMemoryIsNamed) {
#ifdef QUELLIX_LEAK_CHECKING
    GTEST_SKIP() << "AddressSanitizer's own shadow memory does not fit under such a limit";
#endif
    const auto small = files.Write("small.bmp", BmpWriter(300, 200).File());
    for (const char* limit : {"--as=300000000", "--as=1000000000"}) {
        SCOPED_TRACE(limit);
        const ProgramRun fits = Quellix({"--output", S(files.path() / "small.png"), S(small)}, {},
                                        {"prlimit", limit, "--"});
        EXPECT_EQ(fits.signal, 0);
        EXPECT_EQ(fits.status, 0) << fits.err;
    }
    const auto large = files.Write("large.bmp", BmpWriter(10000, 10000).File());
    const std::vector<std::string> seed = {"--seed", "3", "--level", "100"};
    const auto render = [&](const std::string& output, const std::vector<std::string>& wrapper) {
        std::vector<std::string> arguments = seed;
        arguments.insert(arguments.end(), {"--output", S(files.path() / output), S(large)});
        return Quellix(arguments, {}, wrapper);
    };
    const ProgramRun streamed = render("large.png", {"prlimit", "--as=300000000", "--"});
    EXPECT_EQ(streamed.signal, 0) << "ended by signal " << streamed.signal;
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    ASSERT_EQ(render("unlimited.png", {}).status, 0);
    EXPECT_TRUE(ReadWholeFile(files.path() / "large.png") ==
                ReadWholeFile(files.path() / "unlimited.png"))
        << "the limit changed the picture";

    const ProgramRun tooLarge = render("large.webp", {"prlimit", "--as=300000000", "--"});
    EXPECT_EQ(tooLarge.signal, 0) << "ended by signal " << tooLarge.signal;
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_EQ(tooLarge.err.rfind("quellix: cannot write " + S(files.path() / "large.webp") +
                                     ": there is not enough memory",
                                 0),
              0u)
        << tooLarge.err;
    EXPECT_EQ(std::count(tooLarge.err.begin(), tooLarge.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(files.path() / "large.webp"));

    // Work that fits fits every time: a 4096 x 4096 photo's export needs some
    // 150 MB, which 400 MB hold whatever the threads' allocations meet. Ten
    // runs, since a shortfall of address space came at random.
    Rgba noise = PatternRgba(4096, 4096);
    std::uint32_t state = 7;
    for (std::uint8_t& byte : noise.pixels)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const auto photo = files.Write("photo.png", EncodePngRgba(noise, false));
    for (const char* name : {"photo-out.png", "photo-out.jpg"}) {
        int written = 0;
        std::string failure;
        for (int run = 0; run < 10; ++run) {
            const ProgramRun fits = Quellix({"--output", S(files.path() / name), S(photo)}, {},
                                            {"prlimit", "--as=400000000", "--"});
            if (fits.status == 0) {
                ++written;
            } else {
                failure = fits.err;
            }
        }
        EXPECT_EQ(written, 10) << name << ": " << failure;
    }
}

// A replaced file keeps its permission bits; one that the user may not
// change is the subject of Batch.AFailureIsOneLine...
TEST_F(BatchKinds, AReplacedFileKeepsItsPermissions) {
    const auto input = files.Write("input.bmp", BmpWriter(8, 8).File());
    for (const mode_t mode : {mode_t{0604}, mode_t{0640}, mode_t{0755}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const auto target = files.Write("kept.png", {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        const ProgramRun run = Quellix({"--output", S(target), S(input)});
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_TRUE(DecodePng(FileBytes(target)));
    }
}

// An output that is one of the inputs (by its name, another spelling of it,
// a hard link or a symbolic link) would replace the picture: refused before
// anything is written, naming both, as cp refuses.
TEST_F(BatchKinds, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    const Bytes picture = EncodePngRgba(PatternRgba(20, 10, false, 3), false);
    const Bytes other = EncodePngRgba(PatternRgba(12, 8, false, 4), false);
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const std::filesystem::path& dir)> arguments;
        std::vector<std::pair<std::string, std::string>> sameFiles;  // output, input
    };
    const Case cases[] = {
        {"its own name",
         [](const auto& dir) {
             return std::vector<std::string>{"--output", S(dir / "in.png"), S(dir / "in.png")};
         },
         {{"in.png", "in.png"}}},
        {"another spelling",
         [](const auto& dir) {
             return std::vector<std::string>{"--output", S(dir / "." / "in.png"),
                                             S(dir / "in.png")};
         },
         {{"./in.png", "in.png"}}},
        {"a hard link",
         [](const auto& dir) {
             std::filesystem::create_hard_link(dir / "in.png", dir / "hard.png");
             return std::vector<std::string>{"--output", S(dir / "hard.png"), S(dir / "in.png")};
         },
         {{"hard.png", "in.png"}}},
        {"a symbolic link",
         [](const auto& dir) {
             std::filesystem::create_symlink("in.png", dir / "soft.png");
             return std::vector<std::string>{"--output", S(dir / "soft.png"), S(dir / "in.png")};
         },
         {{"soft.png", "in.png"}}},
        {"the pictures' own folder",
         [](const auto& dir) {
             return std::vector<std::string>{"--output-dir", S(dir), S(dir / "in.png"),
                                             S(dir / "other.png")};
         },
         {{"in.png", "in.png"}, {"other.png", "other.png"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.Write("in.png", picture);
        dir.Write("other.png", other);
        const std::vector<std::string> arguments = c.arguments(dir.path());
        const auto before = Listing(dir.path());
        const ProgramRun run = Quellix(arguments);
        EXPECT_EQ(run.status, 1);
        std::string said;
        for (const auto& [output, input] : c.sameFiles) {
            const std::string outputName = output.rfind("./", 0) == 0
                                               ? S(dir.path() / "." / output.substr(2))
                                               : S(dir.path() / output);
            said += "quellix: cannot write " + outputName +
                    ": it is the same file as the picture " + S(dir.path() / input) + "\n";
        }
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(Listing(dir.path()), before);
        EXPECT_TRUE(FileBytes(dir.path() / "in.png") == picture);
        EXPECT_TRUE(FileBytes(dir.path() / "other.png") == other);
    }
}

struct TerminalRun {
    int status = -1;
    std::string err;
    std::string onTerminal;  // what reached the terminal
};

// The program with a pseudo-terminal as its standard input or output (the
// other a pipe that stays open, as a shell's would); its standard error read
// until it ends. A program that waited on the terminal is stopped after a
// minute and fails the test.
TerminalRun OnTerminal(const std::vector<std::string>& arguments, int terminalStream) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    int err[2], other[2];
    if (terminal < 0 || ::pipe(err) != 0 || ::pipe(other) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(terminal, terminalStream);
        ::dup2(terminalStream == 0 ? other[1] : other[0], terminalStream == 0 ? 1 : 0);
        ::dup2(err[1], 2);
        for (int fd : {master, terminal, err[0], err[1], other[0], other[1]}) ::close(fd);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<std::string> argv = {QUELLIX_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(terminal);
    ::close(err[1]);
    pollfd wait{err[0], POLLIN, 0};
    for (;;) {
        if (::poll(&wait, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        run.onTerminal.append(buffer, n);
    for (int fd : {master, err[0], other[0], other[1]}) ::close(fd);
    return run;
}

// Picture bytes are not for a terminal, and a terminal holds no picture:
// both refused at once in one line, as gzip refuses them.
TEST_F(BatchKinds, ATerminalInPlaceOfAPictureIsRefusedAtOnce) {
    const auto input = files.Write("in.png", EncodePngRgba(PatternRgba(20, 10), false));
    const TerminalRun out = OnTerminal({"--output", "-", S(input)}, 1);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err,
              "quellix: a picture is not written to a terminal: send standard output to a "
              "file or a pipe\n");
    EXPECT_EQ(out.onTerminal, "");

    const TerminalRun in = OnTerminal({"--output", S(files.path() / "out.png"), "-"}, 0);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err,
              "quellix: -: standard input is a terminal, not a picture: send a file or a "
              "pipe to it\n");
    EXPECT_FALSE(std::filesystem::exists(files.path() / "out.png"));
}

// Ctrl-C, a kill, a closed terminal or SIGKILL while a picture is saved: the
// target is whole or absent, and nothing else is left, over 64 saves ended
// at moments spread over a whole save.
TEST_F(BatchKinds, SavesEndedBySignalsLeaveNothingBehind) {
    std::vector<std::uint8_t> noise(StoredRowBytes(2000) * 2000);
    std::uint32_t state = 99;
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const auto input = files.Write("input.bmp", BmpWriter(2000, 2000).Rows(noise).File());
    const auto out = files.path() / "out";
    std::filesystem::create_directory(out);
    const auto start = [&](const std::string& name) {
        std::vector<std::string> argv = {QUELLIX_BINARY, "--output", S(out / name), S(input)};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    };
    // How long one whole save takes here: the moments are spread over it. The
    // quickest of three, since a save slowed by a busy moment would put later
    // signals after their saves had ended.
    auto whole = std::chrono::steady_clock::duration::max();
    for (int calibration = 0; calibration < 3; ++calibration) {
        const auto began = std::chrono::steady_clock::now();
        int status = 0;
        ::waitpid(start("whole.png"), &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        whole = std::min(whole, std::chrono::steady_clock::now() - began);
        std::filesystem::remove(out / "whole.png");
    }

    // Saves that end before their signal tell nothing: each one shortens the
    // moments that follow, until kRuns saves have been ended by a signal.
    constexpr int kRuns = 64;
    const int endings[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    int interrupted = 0;
    double scale = 1.0;
    for (int run = 0; interrupted < kRuns && run < 4 * kRuns; ++run) {
        const std::string name = "picture" + std::to_string(run) + ".png";
        const pid_t pid = start(name);
        ASSERT_GT(pid, 0);
        const int moment = interrupted + 1;
        std::this_thread::sleep_for(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(whole * scale) *
            moment / (kRuns + 1));
        const int signal = endings[run % 4];
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++interrupted;
        } else {
            scale *= 0.75;
        }
        // The picture is whole, or not there.
        if (std::filesystem::exists(out / name)) {
            const auto written = DecodePng(FileBytes(out / name));
            EXPECT_TRUE(written && written->height == 2000) << name << " is partial";
            std::filesystem::remove(out / name);
        }
    }
    const std::set<std::string> left = Listing(out);
    EXPECT_TRUE(left.empty()) << left.size() << " files left by " << interrupted
                              << " interrupted saves, the first " << *left.begin();
    EXPECT_EQ(interrupted, kRuns) << "too few saves were still running when their signal came";
    std::printf("%d saves ended by a signal, %zu files left\n", interrupted, left.size());
}

}  // namespace
}  // namespace quellix::test
