// The command line: what each invocation asks for, and the real program's
// answer to every bad one (status, first line, no window), run with no
// display server at all so that a window could not even be tried.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "support/BmpWriter.h"

namespace quellix::test {
namespace {

using Action = Invocation::Action;

// Puts the program's name in front, as argv[0], and does so before taking any pointers, since the
// insertion moves the strings. The pointers lead into `arguments`, which is gone after the call,
// so an Invocation must own the texts and paths it returns. The array has no closing null pointer:
// the count alone bounds it.
Invocation Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "quellix");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Without a newline, find gives npos and substr returns the whole text, so a text of one line
// passes unchanged.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Calls ParseCommandLine directly with a count of 1, the barest invocation there is. The defaults
// checked here are the ones later tests lean on when an option is left out.
TEST(CommandLine, WithoutArgumentsTheWindowOpensWithItsDefaults) {
    const char* argv[] = {"quellix"};
    const Invocation invocation = ParseCommandLine(1, argv);
    EXPECT_EQ(invocation.action, Action::OpenWindow);
    EXPECT_EQ(invocation.window.pattern.level, 50);
    EXPECT_FALSE(invocation.window.pattern.seed);
    EXPECT_EQ(invocation.window.pattern.edges, EdgeMode::kClamp);
    EXPECT_FALSE(invocation.window.file);
}

TEST(CommandLine, WindowOptions) {
    // Takes both spellings, a value after a space and one after '=', and both ends of the ranges:
    // 0 is the lowest level and 4294967295 the highest seed. The space in the file's name must not
    // split it, as it is one argument.
    const Invocation all =
        Parse({"--level", "0", "--seed=4294967295", "--edges", "wrap", "photo one.bmp"});
    // An ASSERT, because the window's fields are worth reading only once the action is right;
    // `text` puts the parser's own words into the failure.
    ASSERT_EQ(all.action, Action::OpenWindow) << all.text;
    EXPECT_EQ(all.window.pattern.level, 0);
    EXPECT_EQ(all.window.pattern.seed, 4294967295u);
    EXPECT_EQ(all.window.pattern.edges, EdgeMode::kWrap);
    EXPECT_EQ(all.window.file, std::filesystem::path("photo one.bmp"));

    // Qt's own options are QApplication's business, with or without a value.
    const Invocation toolkit =
        Parse({"-platform", "xcb", "-style=fusion", "-reverse", "--level", "100", "x.bmp"});
    // This also shows that 'xcb' was taken as the value of -platform: counted as a FILE it would
    // make two with x.bmp, which is a usage error (the two_files row below).
    ASSERT_EQ(toolkit.action, Action::OpenWindow) << toolkit.text;
    EXPECT_EQ(toolkit.window.pattern.level, 100);
    EXPECT_EQ(toolkit.window.pattern.edges, EdgeMode::kClamp);
    EXPECT_EQ(toolkit.window.file, std::filesystem::path("x.bmp"));

    // File names are bytes, not necessarily UTF-8; "--" ends the options.
    const Invocation bytes = Parse({"--", "\xff\xfe-picture.bmp"});
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so a name that was decoded and encoded
    // again on its way would not come back equal.
    ASSERT_EQ(bytes.action, Action::OpenWindow) << bytes.text;
    EXPECT_EQ(bytes.window.file->string(), "\xff\xfe-picture.bmp");
    // The same word without "--" before it is an option that lacks its value (the level_missing
    // row); after "--" it is a plain file name.
    const Invocation dashed = Parse({"--", "--level"});
    EXPECT_EQ(dashed.window.file, std::filesystem::path("--level"));
}

// With --output there is one job, written to the name as given; with --output-dir there is one for
// each FILE, in the order of the arguments, and its output name is made from the folder, the
// FILE's name and the kind's extension.
TEST(CommandLine, RenderingJobs) {
    const Invocation one = Parse({"--output", "out.BMP", "--seed", "7", "in.bmp"});
    ASSERT_EQ(one.action, Action::RenderFiles) << one.text;
    EXPECT_EQ(one.render.pattern.level, 50);
    EXPECT_EQ(one.render.pattern.seed, 7u);
    EXPECT_EQ(one.render.pattern.edges, EdgeMode::kClamp);
    ASSERT_EQ(one.render.jobs.size(), 1u);
    EXPECT_EQ(one.render.jobs[0].input, "in.bmp");
    EXPECT_EQ(one.render.jobs[0].output, "out.BMP");

    const Invocation many = Parse({"--output-dir", "out", "--level", "12", "--edges=wrap",
                                   "a/one.bmp", "b/two.picture.bmp", "three"});
    ASSERT_EQ(many.action, Action::RenderFiles) << many.text;
    EXPECT_EQ(many.render.pattern.level, 12);
    EXPECT_EQ(many.render.pattern.edges, EdgeMode::kWrap);
    // Clamp is the default too, so what this adds is that the word itself is accepted.
    EXPECT_EQ(Parse({"--output", "o.png", "--edges", "clamp", "in"}).render.pattern.edges,
              EdgeMode::kClamp);
    // The size is asserted before the jobs are indexed: reading past the end of the vector would
    // be undefined behaviour instead of a failed test.
    ASSERT_EQ(many.render.jobs.size(), 3u);
    EXPECT_EQ(many.render.jobs[0].output, "out/one.png");
    // The FILE's folder is dropped and only the last extension is replaced: b/two.picture.bmp
    // keeps 'two.picture' and gains '.png'. A name without an extension, like 'three', just gains
    // one.
    EXPECT_EQ(many.render.jobs[1].output, "out/two.picture.png");
    EXPECT_EQ(many.render.jobs[2].output, "out/three.png");
    EXPECT_EQ(many.render.jobs[2].input, "three");
    EXPECT_EQ(many.render.outputDirectory, "out");

    // The kind: by OUT's extension, by --format for standard output and folders.
    struct KindCase {
        std::vector<std::string> arguments;
        std::string output;
        PictureFormat format;
    };
    // The extension counts in capitals too, and the name keeps its spelling. A --format beside a
    // named OUT is allowed when the two agree, as with a.tif and tiff. Standard output has no
    // extension to go by, so it is PNG unless --format says otherwise.
    const KindCase kinds[] = {
        {{"--output", "a.JPEG", "in"}, "a.JPEG", PictureFormat::Jpeg},
        {{"--output", "a.webp", "in"}, "a.webp", PictureFormat::Webp},
        {{"--output", "a.tif", "--format", "tiff", "in"}, "a.tif", PictureFormat::Tiff},
        {{"--output", "a.GIF", "in"}, "a.GIF", PictureFormat::Gif},
        {{"--output-dir", "d", "--format", "gif", "x.png"}, "d/x.gif", PictureFormat::Gif},
        {{"--output", "-", "-"}, "-", PictureFormat::Png},
        {{"--output", "-", "--format", "bmp", "-"}, "-", PictureFormat::Bmp},
        {{"--output-dir", "d", "--format", "jpg", "x.png"}, "d/x.jpg", PictureFormat::Jpeg},
    };
    for (const KindCase& c : kinds) {
        const Invocation kind = Parse(c.arguments);
        ASSERT_EQ(kind.action, Action::RenderFiles) << kind.text;
        EXPECT_EQ(kind.render.jobs[0].output, c.output);
        EXPECT_EQ(kind.render.jobs[0].format, c.format) << c.output;
    }
    const Invocation tuned = Parse({"--output", "x.webp", "--quality", "40", "--verbose", "in"});
    EXPECT_EQ(tuned.render.quality, 40);
    EXPECT_TRUE(tuned.render.verbose);
    // `one`, parsed at the top of this test, asked for neither option, so both must still be unset
    // there.
    EXPECT_FALSE(one.render.quality);
    EXPECT_FALSE(one.render.verbose);
}

// A name is bytes from argv to open(), whether or not they are UTF-8.
TEST(CommandLine, NamesThatAreNotUtf8KeepTheirBytes) {
    // A \x escape in a literal takes in every hex digit that follows it. Here the '.' ends it; a
    // name that goes on with a digit or a letter from a to f needs its literal split in two.
    const Invocation out = Parse({"--output", "o\xff.png", "good.bmp"});
    ASSERT_EQ(out.action, Action::RenderFiles) << out.text;
    EXPECT_EQ(out.render.jobs[0].output.native(), "o\xff.png");
    EXPECT_EQ(out.render.jobs[0].input.native(), "good.bmp");

    const Invocation both = Parse({"--output=\xff.bmp", "\xfe.bmp"});
    ASSERT_EQ(both.action, Action::RenderFiles) << both.text;
    EXPECT_EQ(both.render.jobs[0].output.native(), "\xff.bmp");
    EXPECT_EQ(both.render.jobs[0].input.native(), "\xfe.bmp");

    // A bad value is quoted as a name is, its bytes escaped.
    const Invocation edges = Parse({"--edges", "wr\xe4p", "x.bmp"});
    ASSERT_EQ(edges.action, Action::UsageError);
    // The byte 0xe4 is 228, octal 344, so the message shows a backslash and those three digits;
    // the second backslash is only the C++ literal's.
    EXPECT_EQ(FirstLine(edges.text), "quellix: --edges must be clamp or wrap, not 'wr\\344p'");

    // The two inputs differ in a single byte that is not UTF-8. Were both bytes turned into the
    // same replacement character, the outputs would share one name and the invocation would be
    // refused, as in the output_dir_same_name_twice row.
    const Invocation dir = Parse({"--output-dir", "d\xfd", "\xff.bmp", "\xfe.bmp"});
    ASSERT_EQ(dir.action, Action::RenderFiles) << dir.text;
    ASSERT_EQ(dir.render.jobs.size(), 2u);
    EXPECT_EQ(dir.render.jobs[0].output.native(), "d\xfd/\xff.png");
    EXPECT_EQ(dir.render.jobs[1].output.native(), "d\xfd/\xfe.png");
}

// What one run of the program left behind. A status of -1 means it crashed, hung or never started;
// no exit code is negative, so that cannot pass for an expected status.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The real program, with no display server to reach (and `platform` as the
// toolkit's platform, when given).
ProgramRun RunProgram(const QStringList& arguments, const QString& platform = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The run inherits the rest of the test's environment. Without these removals, a test started
    // from a desktop session could open a real window there.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    if (!platform.isEmpty()) {
        environment.insert("QT_QPA_PLATFORM", platform);
        // As a desktop session has it: otherwise the toolkit says it lacks one.
        static const TempDir runtime;
        // Static, so that the folder outlives each run that is pointed at it. Access is for the
        // owner alone, as the toolkit expects of a runtime folder: a warning about it would land
        // on standard error, which the tests compare whole.
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // The arguments go to the program as a list, with no shell between, so spaces, newlines and
    // escape characters within one argument arrive as they are.
    process.start(QUELLIX_BINARY, arguments);
    // False after 30 seconds, and also when the program could not be started. The second wait lets
    // the killed process end before `process` is destroyed; the result then keeps its -1 and empty
    // texts.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// One row of the table below. `name` becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores. `arguments` leaves out the program's own name, which
// QProcess supplies.
struct BadInvocation {
    const char* name;
    QStringList arguments;
    // The line as printed, without its newline. Control characters in a quoted value are expected
    // escaped, so the literals double the backslash: a newline is written '\\n' here, and the
    // escape character 0x1b, octal 33, is '\\033'.
    const char* firstLine;
};

class UsageErrors : public ::testing::TestWithParam<BadInvocation> {};

// Each row runs the real program. Standard error is compared whole, so one extra line from the
// toolkit fails the row. Status 2 also shows that the arguments are judged before a display is
// looked for, as a missing display ends with status 1.
TEST_P(UsageErrors, SayWhatIsWrongInOneLineThenWhereHelpIsAndEndWithStatus2) {
    const BadInvocation& c = GetParam();
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, std::string(c.firstLine) + "\nTry 'quellix --help' for more information.\n");
    EXPECT_TRUE(run.out.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, UsageErrors, ::testing::Values(
    // An option as it was typed, dashes and all; a value in a line of its own,
    // its control characters escaped as names are.
    BadInvocation{"unknown_option", {"--bogus"}, "quellix: Unknown option '--bogus'"},
    BadInvocation{"unknown_option_with_one_dash", {"-x.png"}, "quellix: Unknown option '-x.png'"},
    BadInvocation{"unknown_option_with_a_value", {"--bogus=1\n2"},
                  "quellix: Unknown option '--bogus'"},
    BadInvocation{"unknown_option_with_a_newline", {"--bo\ngus"},
                  "quellix: Unknown option '--bo\\ngus'"},
    BadInvocation{"level_with_a_newline", {"--level", "1\n2"},
                  "quellix: --level must be a whole number from 0 to 100, not '1\\n2'"},
    BadInvocation{"seed_with_a_newline", {"--seed", "1\n2"},
                  "quellix: --seed must be a whole number from 0 to 4294967295, not '1\\n2'"},
    BadInvocation{"quality_with_an_escape", {"--output", "x.jpg", "--quality", "9\x1b[2J", "a.bmp"},
                  "quellix: --quality must be a whole number from 1 to 100, not '9\\033[2J'"},
    BadInvocation{"format_with_a_newline", {"--output", "-", "--format", "png\n", "a.bmp"},
                  "quellix: --format must be png, bmp, jpeg, webp, tiff or gif, not 'png\\n'"},
    BadInvocation{"level_missing", {"--level"}, "quellix: Missing value after '--level'"},
    BadInvocation{"level_above_100", {"--level", "101"},
                  "quellix: --level must be a whole number from 0 to 100, not '101'"},
    BadInvocation{"level_negative", {"--level=-1"},
                  "quellix: --level must be a whole number from 0 to 100, not '-1'"},
    BadInvocation{"level_not_a_number", {"--level", "high"},
                  "quellix: --level must be a whole number from 0 to 100, not 'high'"},
    BadInvocation{"seed_not_a_number", {"--seed", "12ab"},
                  "quellix: --seed must be a whole number from 0 to 4294967295, not '12ab'"},
    BadInvocation{"seed_negative", {"--seed", "-5"},
                  "quellix: --seed must be a whole number from 0 to 4294967295, not '-5'"},
    BadInvocation{"seed_beyond_32_bits", {"--seed", "4294967296"},
                  "quellix: --seed must be a whole number from 0 to 4294967295, not '4294967296'"},
    BadInvocation{"edges_unknown", {"--edges", "mirror", "a.bmp"},
                  "quellix: --edges must be clamp or wrap, not 'mirror'"},
    BadInvocation{"edges_in_capitals", {"--output", "o.png", "--edges", "WRAP", "a.bmp"},
                  "quellix: --edges must be clamp or wrap, not 'WRAP'"},
    BadInvocation{"edges_empty", {"--edges=", "a.bmp"},
                  "quellix: --edges must be clamp or wrap, not ''"},
    BadInvocation{"edges_with_a_newline", {"--edges", "wrap\nclamp"},
                  "quellix: --edges must be clamp or wrap, not 'wrap\\nclamp'"},
    BadInvocation{"two_files", {"a.bmp", "b.bmp"}, "quellix: only one FILE can be opened, not 2"},
    BadInvocation{"output_without_file", {"--output", "out.png"},
                  "quellix: --output needs the FILE to render"},
    BadInvocation{"output_with_two_files", {"--output", "out.png", "a.bmp", "b.bmp"},
                  "quellix: --output renders one FILE, not 2; --output-dir renders several"},
    BadInvocation{"output_of_another_kind", {"--output", "out.heic", "a.bmp"},
                  "quellix: OUT must end in .png, .bmp, .jpg, .jpeg, .webp, .tif, .tiff or .gif: "
                  "'out.heic'"},
    BadInvocation{"output_without_extension", {"--output", "out", "a.bmp"},
                  "quellix: OUT must end in .png, .bmp, .jpg, .jpeg, .webp, .tif, .tiff or .gif: "
                  "'out'"},
    BadInvocation{"output_empty", {"--output", "", "a.bmp"},
                  "quellix: --output needs a file name, or '-'"},
    BadInvocation{"format_unknown", {"--output", "-", "--format", "heic", "a.bmp"},
                  "quellix: --format must be png, bmp, jpeg, webp, tiff or gif, not 'heic'"},
    BadInvocation{"format_and_name_disagree", {"--output", "x.png", "--format", "jpeg", "a.bmp"},
                  "quellix: --format jpeg and the name 'x.png' ask for different kinds"},
    BadInvocation{"quality_zero", {"--output", "x.jpg", "--quality", "0", "a.bmp"},
                  "quellix: --quality must be a whole number from 1 to 100, not '0'"},
    BadInvocation{"format_without_output", {"--format", "png", "a.bmp"},
                  "quellix: --format goes with --output or --output-dir"},
    BadInvocation{"standard_input_in_the_window", {"-"},
                  "quellix: standard input ('-') is read with --output or --output-dir"},
    BadInvocation{"output_dir_empty", {"--output-dir", "", "a.bmp"},
                  "quellix: --output-dir needs a folder's name"},
    BadInvocation{"output_dir_of_standard_input", {"--output-dir", "d", "-"},
                  "quellix: --output-dir names each picture after its FILE: standard input has no name; use --output"},
    BadInvocation{"output_and_output_dir", {"--output", "o.png", "--output-dir", "d", "a.bmp"},
                  "quellix: --output and --output-dir cannot be used together"},
    BadInvocation{"output_dir_without_files", {"--output-dir", "d"},
                  "quellix: --output-dir needs at least one FILE to render"},
    BadInvocation{"output_dir_same_name_twice", {"--output-dir", "d", "a/x.bmp", "b/x.bmp"},
                  "quellix: 'a/x.bmp' and 'b/x.bmp' would both be written to 'd/x.png'"}),
    [](const ::testing::TestParamInfo<BadInvocation>& row) { return std::string(row.param.name); });
// clang-format on

TEST(CommandLineProgram, HelpAndVersionPrintAndEndWithStatus0) {
    // These runs have no display either, so both options must be answered without needing one.
    const ProgramRun version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so a change of the version's text has to be made here as well.
    EXPECT_EQ(version.out, "Quellix, Version 1.0\n");
    EXPECT_TRUE(version.err.empty());

    const ProgramRun help = RunProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(FirstLine(help.out), "Usage: quellix [--level N] [--seed N] [FILE]");
    for (const char* option : {"--level <N>", "--seed <N>", "--edges <MODE>", "--output <OUT>",
                               "--output-dir <DIR>", "--help", "--version"}) {
        // Only the presence of each option with its placeholder is checked, which leaves the order
        // and wording of the help free to change.
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Qt's own options are let through, not offered.
    EXPECT_EQ(help.out.find("platform"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

// A window asked for where none can be had: one line that says so, status 1,
// never the toolkit's abort or a crash; a FILE that cannot be read first.
TEST(CommandLineProgram, WithoutADisplayOrOnAPlatformWithoutGLTheWindowIsRefusedInOneLine) {
    // Adjacent literals are joined by the compiler, so this is one line of output with a single
    // newline at its end.
    const std::string noDisplay =
        "quellix: there is no display to open the window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set); --output renders a picture to a file without one\n";
    const ProgramRun plain = RunProgram({});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, noDisplay);

    const ProgramRun missing = RunProgram({"/nonexistent/holiday.bmp"});
    EXPECT_EQ(missing.status, 1);
    // Both troubles are reported in one run, the file's first and the display's after it, and the
    // status is still 1.
    EXPECT_EQ(missing.err,
              "quellix: /nonexistent/holiday.bmp: The file cannot be opened: No such file or "
              "directory\n" +
                  noDisplay);

    // Qt's offscreen platform needs no display server, so the refusal expected here is a different
    // one: it names the platform and the OpenGL view it cannot show.
    const ProgramRun offscreen = RunProgram({}, "offscreen");
    EXPECT_EQ(offscreen.status, 1);
    EXPECT_EQ(offscreen.err,
              "quellix: the window platform 'offscreen' cannot show the window's OpenGL view; "
              "--output renders a picture to a file without a window\n");
    EXPECT_TRUE(offscreen.out.empty());
}

}  // namespace
}  // namespace quellix::test
