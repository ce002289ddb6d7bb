// Rendering to files without a window: the real program run with no display
// server at all (no DISPLAY, no WAYLAND_DISPLAY), its files compared with
// the shader's model at the picture's own size, with themselves across runs,
// and with one run per picture; and its failures, each one line, status 1,
// nothing left behind.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "image/CodecLibraries.h"
#include "support/BmpWriter.h"
#include "support/FrameReference.h"
#include "support/Pictures.h"
#include "support/SavedPictures.h"

namespace quellix::test {
namespace {

// How far a rendered picture may stray from the computed model: a channel may differ by up to 8 of
// its 255 steps, and at most half a percent may lie beyond that. Comparisons between two outputs
// of the program use no tolerance and are exact.
constexpr int kChannelTolerance = 8;
constexpr double kOutlierShare = 0.005;

// A status of -1 stands for a run that did not start, ran out of time or was ended by a signal, so
// it can match neither the 0 nor the 1 the tests expect.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::vector<std::string> errorLines;
};

// The real program. `keepDisplay`: with whatever display the tests have.
// `asNobody`: as the unprivileged user "nobody" (for root, whom file
// permissions do not stop).
// `extra`: added to the environment.
ProgramRun Render(const QStringList& arguments, bool keepDisplay = false, bool asNobody = false,
                  const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    if (!keepDisplay) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
    }
    // What the driver finds of its disk cache under the user's home (a
    // folder an earlier run made, or none) must not reach what is tested:
    // such a run keeps no cache, and its driver says nothing of one.
    environment.insert("MESA_SHADER_CACHE_DISABLE", "true");
    QProcess process;
    process.setProcessEnvironment(environment);
    if (asNobody) {
        process.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                             QUELLIX_BINARY} +
                                     arguments);
    } else {
        process.start(QUELLIX_BINARY, arguments);
    }
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ProgramRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput().toStdString(),
                   {}};
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : errors.split('\n', Qt::SkipEmptyParts)) {
        run.errorLines.push_back(line.toStdString());
    }
    return run;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::vector<std::uint8_t> SmoothFile(int width, int height) {
    return BmpWriter(width, height).Rows(SmoothRows(width, height)).File();
}

class Batch : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so names such as input.bmp can be used again
    // without meeting another test's files.
    TempDir files;
};

TEST_F(Batch, WritesThePictureAtItsOwnSizeAsTheModelSaysInTheFormatOfItsName) {
    const auto file = SmoothFile(160, 100);
    const auto input = files.Write("input.bmp", file);
    const QImage model =
        ReferenceFrame(PictureOf(file), PatternOf(160, 100, 70, 21), 160, 100, EdgeMode::kClamp);
    for (const char* name : {"out.png", "out.BMP"}) {
        SCOPED_TRACE(name);
        const ProgramRun run =
            Render({"--output", Q(files.path() / name), "--level", "70", "--seed", "21", Q(input)});
        ASSERT_EQ(run.status, 0) << (run.errorLines.empty() ? "" : run.errorLines.front());
        EXPECT_TRUE(run.errorLines.empty());
        EXPECT_TRUE(run.out.empty());
        const QImage written = ImageFile(files.path() / name);
        ASSERT_EQ(written.size(), QSize(160, 100));
        const FrameDifference diff = CompareFrames(written, model, kChannelTolerance);
        EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
    }
    const auto png = FileBytes(files.path() / "out.png");
    const auto bmp = FileBytes(files.path() / "out.BMP");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
    EXPECT_EQ(ImageFile(files.path() / "out.png"), ImageFile(files.path() / "out.BMP"));
}

TEST_F(Batch, TheSameSeedGivesTheSameBytesInEveryRunAndAnotherSeedOthers) {
    const auto input = files.Write("input.bmp", SmoothFile(120, 90));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns bytes.
    auto bytesFor = [&](const char* seed, const char* name, bool keepDisplay = false) {
        const ProgramRun run =
            Render({"--output", Q(files.path() / name), "--seed", seed, Q(input)}, keepDisplay);
        EXPECT_EQ(run.status, 0);
        return FileBytes(files.path() / name);
    };
    const auto first = bytesFor("5", "first.png");
    // Two empty results would compare equal, so the first must hold something for the comparisons
    // after it to mean anything.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(bytesFor("5", "again.png"), first);
    // Beside a display server (the suite runs under Xvfb), the same context
    // without a window.
    EXPECT_EQ(bytesFor("5", "with-display.png", true), first);
    EXPECT_NE(bytesFor("6", "other.png"), first);
}

// Without --seed, runs started at the same moment (a shell loop, a script
// over many files) still get patterns of their own, and say which.
TEST_F(Batch, RunsStartedTogetherWithoutASeedDrawDifferentPatterns) {
    const auto input = files.Write("input.bmp", SmoothFile(120, 90));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    QProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].setProcessEnvironment(environment);
        runs[i].start(QUELLIX_BINARY,
                      {"--verbose", "--output",
                       Q(files.path() / ("run" + std::to_string(i) + ".png")), Q(input)});
    }
    std::string said[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runs[i].waitForFinished(120000));
        ASSERT_EQ(runs[i].exitCode(), 0);
        said[i] = QString::fromUtf8(runs[i].readAllStandardError()).trimmed().toStdString();
        ASSERT_NE(said[i].find(", seed "), std::string::npos) << said[i];
    }
    const std::string seedOf0 = said[0].substr(said[0].find(", seed "));
    const std::string seedOf1 = said[1].substr(said[1].find(", seed "));
    EXPECT_NE(seedOf0, seedOf1);
    EXPECT_NE(FileBytes(files.path() / "run0.png"), FileBytes(files.path() / "run1.png"));
}

TEST_F(Batch, ManyPicturesInOneRunAreWhatOneRunEachWrites) {
    // The sizes differ, so anything carried over from the previous picture would show. The names
    // cover an inner dot, where only the last ending is replaced, and no ending at all.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs = {
        {"one.bmp", SmoothFile(64, 48)},
        {"two.picture.bmp", SmoothFile(33, 97)},
        {"three", BmpWriter(7, 5).File()},
    };
    QStringList arguments = {
        "--output-dir", Q(files.path() / "out"), "--level", "90", "--seed", "3"};
    std::filesystem::create_directory(files.path() / "out");
    for (const auto& [name, bytes] : inputs) arguments << Q(files.Write(name, bytes));
    const ProgramRun many = Render(arguments);
    ASSERT_EQ(many.status, 0) << (many.errorLines.empty() ? "" : many.errorLines.front());
    // The whole listing is compared, so a leftover temporary file fails the test just as a missing
    // picture does.
    EXPECT_EQ(Listing(files.path() / "out"),
              (std::set<std::string>{"one.png", "two.picture.png", "three.png"}));
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        // stem() drops only the last ending: "two.picture.bmp" gives "two.picture", and "three"
        // stays as it is, matching the names expected in "out".
        const std::string stem = std::filesystem::path(name).stem().string();
        const ProgramRun one = Render({"--output", Q(files.path() / (stem + "-alone.png")),
                                       "--level", "90", "--seed", "3", Q(files.path() / name)});
        ASSERT_EQ(one.status, 0);
        EXPECT_EQ(FileBytes(files.path() / "out" / (stem + ".png")),
                  FileBytes(files.path() / (stem + "-alone.png")));
    }
}

TEST_F(Batch, OneRefusedPictureAmongManyIsOneLineAndTheOthersAreWritten) {
    std::filesystem::create_directory(files.path() / "out");
    const auto good = files.Write("good.bmp", SmoothFile(20, 10));
    // Placed between two good pictures, so the run has to go on after the refusal for
    // also-good.png to appear.
    const auto bad = files.Write("bad.bmp", BmpWriter(4, 4).BitCount(8).File());
    const auto alsoGood = files.Write("also-good.bmp", SmoothFile(10, 20));
    const ProgramRun run =
        Render({"--output-dir", Q(files.path() / "out"), Q(good), Q(bad), Q(alsoGood)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errorLines, std::vector<std::string>{"quellix: " + bad.string() +
                                                       ": Onlys supports 24 bit BMPs"});
    EXPECT_EQ(Listing(files.path() / "out"), (std::set<std::string>{"good.png", "also-good.png"}));
}

TEST_F(Batch, AFailureIsOneLineAndStatus1AndLeavesNoFileAndTheTargetAsItWas) {
    // Readable and searchable by "nobody" too.
    std::filesystem::permissions(files.path(), std::filesystem::perms(0755));
    const auto input = files.Write("input.bmp", SmoothFile(30, 20));
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    files.Write("plain.txt", old);
    files.Write("old.png", old);
    std::filesystem::create_directories(files.path() / "folder.png" / "inside");
    std::filesystem::create_directory(files.path() / "locked");
    std::filesystem::permissions(files.path() / "locked", std::filesystem::perms(0555));
    std::filesystem::permissions(files.path() / "old.png", std::filesystem::perms(0444));
    // Permissions do not stop root: root runs those cases as "nobody".
    const bool root = RunningAsRoot();

    struct Case {
        const char* name;
        std::filesystem::path input;
        std::filesystem::path output;
        bool needsPermissions;  // root runs these as "nobody"
        std::string line;       // the whole line, or its start when it ends in ": "
    };
    const auto in = files.path() / "input.bmp";
    const Case cases[] = {
        {"missing input", files.path() / "missing.bmp", files.path() / "a.png", false,
         "quellix: " + (files.path() / "missing.bmp").string() + ": "},
        {"not a 24-bit BMP", files.Write("eight.bmp", BmpWriter(4, 4).BitCount(8).File()),
         files.path() / "a.png", false,
         "quellix: " + (files.path() / "eight.bmp").string() + ": Onlys supports 24 bit BMPs"},
        {"parent is a regular file", in, files.path() / "plain.txt" / "a.png", false,
         "quellix: " + (files.path() / "plain.txt").string() +
             ": not a directory that files can be written to"},
        {"a directory in the way", in, files.path() / "folder.png", false,
         "quellix: cannot write " + (files.path() / "folder.png").string() + ": "},
        {"unwritable directory", in, files.path() / "locked" / "a.png", true,
         "quellix: cannot write " + (files.path() / "locked" / "a.png").string() + ": "},
        {"existing read-only target", in, files.path() / "old.png", true,
         "quellix: cannot write " + (files.path() / "old.png").string() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Listing(files.path());
        const ProgramRun run =
            Render({"--output", Q(c.output), Q(c.input)}, false, root && c.needsPermissions);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.errorLines.size(), 1u);
        const std::string& line = run.errorLines.front();
        if (c.line.ends_with(": ")) {
            EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
            EXPECT_GT(line.size(), c.line.size()) << "no reason given";
        } else {
            EXPECT_EQ(line, c.line);
        }
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(Listing(files.path()), before);
        EXPECT_TRUE(Listing(files.path() / "locked").empty());
        EXPECT_EQ(Listing(files.path() / "folder.png"), std::set<std::string>{"inside"});
        EXPECT_EQ(FileBytes(files.path() / "old.png"), old);
    }
    std::filesystem::permissions(files.path() / "locked", std::filesystem::perms(0755));
}

// The libraries the dynamic loader says it loaded for the runs whose logs
// (LD_DEBUG=files) are in `folder`, by the names they were asked for.
std::set<std::string> LoadedLibraries(const std::filesystem::path& folder) {
    std::set<std::string> loaded;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find("file=");
            if (at == std::string::npos) continue;
            const auto name = at + 5;
            loaded.insert(line.substr(name, line.find(' ', name) - name));
        }
    }
    return loaded;
}

// A codec library is loaded when a picture of its kind is written, and no
// other one: a BMP read by our own reader and written as BMP or as PNG (which
// we compress with zlib, which Qt's core library brings anyway) needs none.
TEST_F(Batch, LoadsTheCodecLibrariesOfTheKindsItWritesAndNoOthers) {
    const auto input = files.Write("input.bmp", SmoothFile(64, 48));
    using enum CodecLibrary;
    const std::vector<CodecLibrary> asked = {Jpeg,    Png, Tiff, Webp, WebpDemux,
                                             WebpMux, Gif, Exif, Lcms, Deflate};
    const struct {
        const char* output;
        std::vector<CodecLibrary> loaded;
    } cases[] = {{"out.bmp", {}},
                 {"out.png", {}},
                 {"out.jpg", {Jpeg}},
                 {"out.gif", {Gif}},
                 {"out.webp", {Webp, WebpMux}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::filesystem::path logs = files.path() / (std::string(c.output) + "-logs");
        std::filesystem::create_directory(logs);
        QProcessEnvironment loader;
        loader.insert("LD_DEBUG", "files");
        loader.insert("LD_DEBUG_OUTPUT", Q(logs / "ld"));
        const ProgramRun run =
            Render({"--output", Q(files.path() / c.output), Q(input)}, false, false, loader);
        ASSERT_EQ(run.status, 0) << (run.errorLines.empty() ? "" : run.errorLines.front());
        const std::set<std::string> loaded = LoadedLibraries(logs);
        ASSERT_TRUE(loaded.contains("libQt6Core.so.6")) << "no loader log";
        for (const CodecLibrary library : asked) {
            const bool expected =
                std::find(c.loaded.begin(), c.loaded.end(), library) != c.loaded.end();
            EXPECT_EQ(loaded.contains(CodecLibraryName(library)), expected)
                << CodecLibraryName(library);
        }
    }
}

}  // namespace
}  // namespace quellix::test
