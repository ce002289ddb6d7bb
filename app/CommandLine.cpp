/*
 * Turns the program's arguments into one Invocation: open the window, render files, show the help
 * or the version, or report a usage error. ParseCommandLine passes the arguments through
 * ArgumentBytes, lets the Qt parser split them, checks the option values one at a time and then
 * how the options and files go together. The first problem found ends the work with a usage error.
 * Nothing is printed, opened or written here; texts and render jobs go back to the caller. File
 * names from the parser must go through ArgumentBytes::Path before use, since the parser may hold
 * a token in place of their bytes.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "app/DisplayName.h"
#include "app/Version.h"
#include "image/PictureEncoding.h"

namespace quellix {
namespace {

constexpr char kSynopsis[] =
    "Usage: quellix [--level N] [--seed N] [FILE]\n"
    "  or:  quellix --output OUT [OPTION...] FILE\n"
    "  or:  quellix --output-dir DIR [OPTION...] FILE...\n";

constexpr char kDescription[] =
    "Shows a picture with its pixels displaced by random noise, or renders it to a file.\n"
    "FILE is a BMP, PNG, JPEG, WebP, TIFF or GIF picture, told by its content; '-' reads\n"
    "it from standard input. OUT's kind follows its extension (.png, .bmp, .jpg, .jpeg,\n"
    ".webp, .tif, .tiff, .gif); '-' writes to standard output, as --format says.\n"
    "Without --seed every run draws patterns of its own.\n"
    "\n"
    "In the window, F5 and Shift+F5 step forward and back through the run's patterns,\n"
    "backslash held shows the picture without its displacement, and Escape cancels\n"
    "a load or save under way before it closes anything. The window menu (right\n"
    "click, Menu key or Shift+F10) saves, copies, and under Pattern Seed... shows the\n"
    "pattern's seed and takes a typed one. The file choosers open where they were\n"
    "last used, the open one on every kind of picture read. 'man quellix' lists\n"
    "every key.";

constexpr char kTryHelp[] = "Try 'quellix --help' for more information.\n";

// Options QApplication reads itself (with and without a value); accepted
// here so that they keep working, and otherwise left alone.
struct ToolkitOption {
    const char* name;
    // Decides whether the next argument belongs to the option. Were it false for "platform", the
    // "xcb" of "-platform xcb a.png" would count as a second FILE.
    bool takesValue;
};
// clang-format off
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},     {"qmljsdebugger", true},      {"qwindowgeometry", true},
    {"qwindowicon", true}, {"qwindowtitle", true},      {"reverse", false},
    {"session", true},    {"display", true},            {"geometry", true},
    {"title", true},      {"name", true},               {"visual", true},
    {"style", true},      {"stylesheet", true},         {"widgetcount", false},
    {"sync", false},      {"nograb", false},            {"dograb", false},
};
// clang-format on

// File names are bytes; the parser works on text. An argument whose bytes do
// not survive the trip to text and back is handed to the parser as a token
// that stands for it (its value only, after an "--option="), and its bytes are
// put back wherever the parser hands the token on.
class ArgumentBytes {
public:
    // Keeps argv[0], because QCommandLineParser::parse expects the program's name first. Only the
    // first '=' splits an option from its value, so "--output=a=b.png" becomes "--output=" and
    // "a=b.png"; the name stays readable to the parser even when the value has to become a token.
    ArgumentBytes(int argc, const char* const* argv) {
        for (int i = 0; i < argc; ++i) {
            const std::string bytes = argv[i];
            const std::size_t equals = bytes.find('=');
            const bool optionWithValue = bytes.rfind("-", 0) == 0 && equals != std::string::npos;
            const std::string name = optionWithValue ? bytes.substr(0, equals + 1) : std::string();
            const std::string value = optionWithValue ? bytes.substr(equals + 1) : bytes;
            m_texts << QString::fromLocal8Bit(name) + AsText(value);
        }
    }
    const QStringList& Texts() const { return m_texts; }
    // Takes the whole text as the parser handed it on, since a token is found by exact match.
    // Other text is simply encoded again, which gives back the typed bytes because AsText let it
    // through only after testing that round trip.
    std::filesystem::path Path(const QString& text) const {
        if (const auto found = m_bytes.find(text); found != m_bytes.end()) return found->second;
        return text.toLocal8Bit().toStdString();
    }

private:
    QString AsText(const std::string& bytes) {
        const QString text =
            QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // In a UTF-8 locale the lone byte FF is read as U+FFFD, which goes back as the three bytes
        // EF BF BD: not equal, so that argument gets a token.
        if (text.toLocal8Bit().toStdString() == bytes) return text;
        // Private-use characters around a number: no text a user types.
        const QString token = QStringLiteral("\uF8FF%1\uF8FF").arg(m_bytes.size());
        // The token took its number from the map's size before this insertion, so tokens count 0,
        // 1, 2 and stay distinct, even for the same bytes given twice.
        m_bytes.emplace(token, bytes);
        return token;
    }

    QStringList m_texts;
    std::map<QString, std::string> m_bytes;
};

// An argument the user typed, as usage errors quote it: its own bytes in
// single quotes, one line whatever they hold.
std::string Quoted(const ArgumentBytes& bytes, const QString& text) {
    return QuotedName(bytes.Path(text));
}

// The argument that named an option the parser does not know, with its dashes
// ("-x.png", "--bogus=1" as "--bogus"): the parser hands back its name alone.
QString UnknownOptionAsTyped(const QStringList& arguments, const QString& name) {
    // Expects the arguments without the program's name. The search ends at "--", after which
    // everything is a file name, and a match must be the whole argument or reach up to its '=', so
    // "bogus" is not found in "--bogusness". With no match the name is shown with two dashes.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--")) break;
        for (const QString& dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            const QString typed = dashes + name;
            if (argument == typed || argument.startsWith(typed + QLatin1Char('='))) return typed;
        }
    }
    return QStringLiteral("--") + name;
}

// Empty text, trailing letters and numbers too large for an int all clear ok and give nullopt. The
// base is fixed at 10, so "010" is ten and "0x10" is refused. Both bounds are allowed values.
std::optional<int> WholeNumber(const QString& text, int lowest, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < lowest || value > highest) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ParseSeed(const QString& text) {
    // Ten digits are as many as 4294967295 has, and keep the value at 9999999999 or less, so
    // toULongLong below cannot overflow. Leading zeros count towards the ten.
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    for (const QChar c : text) {
        // Checked by hand because Qt's conversion would also take a sign or surrounding spaces;
        // "+5" and "-1" are refused here.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const unsigned long long value = text.toULongLong();
    // Ten digits can still be too many: 4294967296 passes the checks above and is refused here,
    // rather than wrapping to seed 0 in the cast.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Qt's own texts end with a full stop; ours do not.
std::string WithoutFullStop(std::string line) {
    if (!line.empty() && line.back() == '.') line.pop_back();
    return line;
}

}  // namespace

// The order of the checks decides which message the user sees: parse errors, then help and
// version, then single values, then combinations. So "--quality 200 a.png" is told about the
// range, not that --quality needs an output.
Invocation ParseCommandLine(int argc, const char* const* argv) {
    Invocation invocation;
    // No branch sets an action for opening the window, here or at the end, so a default Invocation
    // has to mean exactly that.
    if (argc <= 1) return invocation;

    QCommandLineParser parser;
    // "-platform xcb" is one option, as QApplication reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption level("level", "Noise level from 0 to 100 (default 50).", "N");
    const QCommandLineOption seed(
        "seed", "Draws every random pattern from seed N (0 to 4294967295) instead of the clock.",
        "N");
    const QCommandLineOption edges(
        "edges",
        "What lookups past an edge take: clamp, the edge pixel (default), or wrap, the "
        "opposite edge's, for pictures that tile.",
        "MODE");
    const QCommandLineOption output("output",
                                    "Renders FILE at its own size to OUT without a window.", "OUT");
    const QCommandLineOption outputDir(
        "output-dir",
        "Renders each FILE to DIR/NAME.png (or --format's kind) without a window; "
        "DIR is made when missing.",
        "DIR");
    const QCommandLineOption format(
        "format",
        "The kind of file to write: png, bmp, jpeg, webp, tiff or gif (for --output-dir "
        "and --output -; default png).",
        "KIND");
    const QCommandLineOption quality(
        "quality",
        "JPEG and lossy WebP quality from 1 to 100 (default 92); WebP is lossy with "
        "it, else lossless when FILE was.",
        "N");
    const QCommandLineOption verbose("verbose", "Says which seed each picture was drawn from.");
    const QCommandLineOption help(QStringList{"h", "help"}, "Shows this help.");
    const QCommandLineOption version(QStringList{"v", "version"}, "Shows the version.");
    // An option declared above but left out of this list would be refused as unknown.
    for (const QCommandLineOption* option : {&level, &seed, &edges, &output, &outputDir, &format,
                                             &quality, &verbose, &help, &version}) {
        parser.addOption(*option);
    }
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        // A non-empty value name is what makes QCommandLineOption expect a value; the word itself
        // is not seen, as these options are hidden from the help.
        QCommandLineOption option(QString::fromLatin1(toolkit.name), QString(),
                                  toolkit.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // This only feeds the help text. The parser does not limit the number of files; the checks
    // further down do.
    parser.addPositionalArgument("FILE", "A picture, or '-' for standard input.", "[FILE...]");

    // Asked for after every option has been added, since it lists them. The first line is then cut
    // off and kSynopsis takes its place; if there were no line break, indexOf's -1 plus 1 would
    // remove nothing.
    QString helpText = parser.helpText();
    // Qt's own first line names no program when no application object exists.
    helpText.remove(0, helpText.indexOf(QLatin1Char('\n')) + 1);
    const std::string usage = std::string(kSynopsis) + "\n" + helpText.toStdString();

    // Fills in the shared invocation and returns a copy of it. Calling it does not end the
    // parsing, so each caller has to return its result.
    auto usageError = [&](const std::string& line) {
        invocation.action = Invocation::Action::UsageError;
        invocation.text = "quellix: " + WithoutFullStop(line) + "\n" + kTryHelp;
        return invocation;
    };

    const ArgumentBytes bytes(argc, argv);
    // parse reports failure instead of printing and exiting as process would. A failure comes
    // before --help is looked at, so "--bogus --help" is a usage error. Only the first unknown
    // option is named; other failures, such as a missing value, keep Qt's wording.
    if (!parser.parse(bytes.Texts())) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            return usageError(
                "Unknown option " +
                Quoted(bytes, UnknownOptionAsTyped(bytes.Texts().mid(1), unknown.front())));
        }
        return usageError(parser.errorText().toStdString());
    }
    // Ahead of the value checks, so "--help --level 200" still shows the help. Help also wins over
    // --version.
    if (parser.isSet(help)) {
        invocation.action = Invocation::Action::ShowHelp;
        invocation.text = usage;
        return invocation;
    }
    if (parser.isSet(version)) {
        invocation.action = Invocation::Action::ShowVersion;
        invocation.text = std::string(kVersionText) + "\n";
        return invocation;
    }

    PatternOptions pattern;
    if (parser.isSet(level)) {
        // When an option is repeated, value() gives the last one: "--level 10 --level 20" means
        // 20.
        const auto value = WholeNumber(parser.value(level), 0, 100);
        if (!value) {
            return usageError("--level must be a whole number from 0 to 100, not " +
                              Quoted(bytes, parser.value(level)));
        }
        pattern.level = *value;
    }
    if (parser.isSet(seed)) {
        pattern.seed = ParseSeed(parser.value(seed));
        if (!pattern.seed) {
            return usageError("--seed must be a whole number from 0 to 4294967295, not " +
                              Quoted(bytes, parser.value(seed)));
        }
    }
    if (parser.isSet(edges)) {
        const QString value = parser.value(edges);
        const auto mode = EdgeModeOfKeyword(value.toStdString());
        if (!mode) {
            return usageError("--edges must be clamp or wrap, not " +
                              QuotedName(bytes.Path(value)));
        }
        pattern.edges = *mode;
    }
    // Copies pattern, so it must be complete by now: a later change to it would reach the window
    // but not a render. The fields are set by position and follow the order in which RenderOptions
    // declares them.
    RenderOptions render{pattern, std::nullopt, parser.isSet(verbose), {}, {}};
    if (parser.isSet(quality)) {
        render.quality = WholeNumber(parser.value(quality), 1, 100);
        if (!render.quality) {
            return usageError("--quality must be a whole number from 1 to 100, not " +
                              Quoted(bytes, parser.value(quality)));
        }
    }
    // Left empty without --format instead of starting as PNG, so that a kind the user asked for
    // can be told from the default when OUT's name says otherwise.
    std::optional<PictureFormat> kind;
    if (parser.isSet(format)) {
        kind = PictureFormatOfKeyword(parser.value(format).toStdString());
        if (!kind) {
            return usageError("--format must be png, bmp, jpeg, webp, tiff or gif, not " +
                              Quoted(bytes, parser.value(format)));
        }
    }

    std::vector<std::filesystem::path> files;
    for (const QString& file : parser.positionalArguments()) files.push_back(bytes.Path(file));
    const std::string count = std::to_string(files.size());
    const bool rendering = parser.isSet(output) || parser.isSet(outputDir);

    if (parser.isSet(output) && parser.isSet(outputDir)) {
        return usageError("--output and --output-dir cannot be used together");
    }
    if (!rendering) {
        // These three mean nothing in the window and are refused rather than ignored. --level,
        // --seed and --edges are not listed, as the window takes them too.
        for (const QCommandLineOption* option : {&format, &quality, &verbose}) {
            if (parser.isSet(*option)) {
                return usageError("--" + option->names().front().toStdString() +
                                  " goes with --output or --output-dir");
            }
        }
    }
    if (parser.isSet(output)) {
        if (files.size() != 1) {
            return usageError(files.empty() ? "--output needs the FILE to render"
                                            : "--output renders one FILE, not " + count +
                                                  "; --output-dir renders several");
        }
        const std::filesystem::path out = bytes.Path(parser.value(output));
        if (out.empty()) return usageError("--output needs a file name, or '-'");
        // Stands only for standard output, which has no extension to go by; a named file replaces
        // it with its own kind below.
        PictureFormat written = kind.value_or(PictureFormat::Png);
        if (out != kStandardStream) {
            const auto named = PictureFormatOfName(out);
            if (!named) {
                return usageError(
                    "OUT must end in .png, .bmp, .jpg, .jpeg, .webp, .tif, .tiff or .gif: " +
                    QuotedName(out));
            }
            // Compares kinds, not spellings: "--format png" with "out.gif" is refused, while
            // without --format the name alone decides.
            if (kind && *kind != *named) {
                return usageError("--format " + parser.value(format).toStdString() +
                                  " and the name " + QuotedName(out) + " ask for different kinds");
            }
            written = *named;
        }
        invocation.action = Invocation::Action::RenderFiles;
        render.jobs = {{files.front(), out, written}};
        invocation.render = std::move(render);
        return invocation;
    }
    if (parser.isSet(outputDir)) {
        if (files.empty()) return usageError("--output-dir needs at least one FILE to render");
        const std::filesystem::path dir = bytes.Path(parser.value(outputDir));
        if (dir.empty()) return usageError("--output-dir needs a folder's name");
        const PictureFormat written = kind.value_or(PictureFormat::Png);
        // Remembers which FILE claimed each output, so that two inputs cannot overwrite one
        // another's result.
        std::map<std::filesystem::path, std::filesystem::path> inputOf;
        for (const std::filesystem::path& file : files) {
            if (file == kStandardStream) {
                return usageError(
                    "--output-dir names each picture after its FILE: standard "
                    "input has no name; use --output");
            }
            // stem() drops the folder and the last extension only: "shots/v1.2.gif" gives "v1.2".
            // The extension is then appended with +=, making "v1.2.png"; replace_extension would
            // take ".2" for an extension and make "v1.png".
            std::filesystem::path out = dir / file.stem();
            out += std::string(ExtensionOf(written));
            // emplace leaves an existing entry alone and returns it, so for "a.bmp" and "b/a.gif"
            // at->second is still "a.bmp" and the message can name both. The same FILE given twice
            // is refused as well.
            const auto [at, added] = inputOf.emplace(out, file);
            if (!added) {
                return usageError(QuotedName(at->second) + " and " + QuotedName(file) +
                                  " would both be written to " + QuotedName(out));
            }
            // The map holds its own copy of out, so it can be moved from here.
            render.jobs.push_back({file, std::move(out), written});
        }
        render.outputDirectory = dir;
        invocation.action = Invocation::Action::RenderFiles;
        invocation.render = std::move(render);
        return invocation;
    }

    if (files.size() > 1) return usageError("only one FILE can be opened, not " + count);
    // Reached only when nothing is to be rendered, with at most one FILE left.
    if (!files.empty() && files.front() == kStandardStream) {
        return usageError("standard input ('-') is read with --output or --output-dir");
    }
    invocation.window.pattern = pattern;
    if (!files.empty()) invocation.window.file = files.front();
    return invocation;
}

}  // namespace quellix
