#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "app/Version.h"
#include "image/PictureEncoding.h"

namespace quellix {
namespace {

constexpr char kSynopsis[] =
    "Usage: quellix [--level N] [--seed N] [FILE]\n"
    "       quellix --output OUT [--level N] [--seed N] FILE\n"
    "       quellix --output-dir DIR [--level N] [--seed N] FILE...\n";

// Options QApplication reads itself (with and without a value); accepted
// here so that they keep working, and otherwise left alone.
struct ToolkitOption {
    const char* name;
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

// File names are bytes; the parser works on text. Each argument's bytes are
// found again by its decoded text, so that names which are not UTF-8 survive.
class ArgumentBytes {
public:
    ArgumentBytes(int argc, const char* const* argv) {
        for (int i = 0; i < argc; ++i) {
            m_decoded.emplace_back(QString::fromLocal8Bit(argv[i]), std::string(argv[i]));
        }
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& [text, bytes] : m_decoded) texts << text;
        return texts;
    }
    std::filesystem::path Path(const QString& text) const {
        for (const auto& [decoded, bytes] : m_decoded) {
            if (decoded == text) return bytes;
        }
        return text.toStdString();
    }

private:
    std::vector<std::pair<QString, std::string>> m_decoded;
};

std::string Quoted(const QString& text) { return "'" + text.toStdString() + "'"; }
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::optional<int> ParseLevel(const QString& text) {
    bool ok = false;
    const int level = text.toInt(&ok, 10);
    if (!ok || level < 0 || level > 100) return std::nullopt;
    return level;
}

std::optional<std::uint32_t> ParseSeed(const QString& text) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const unsigned long long value = text.toULongLong();
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

Invocation ParseCommandLine(int argc, const char* const* argv) {
    Invocation invocation;
    if (argc <= 1) return invocation;

    QCommandLineParser parser;
    // "-platform xcb" is one option, as QApplication reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        "Shows a picture with its pixels displaced by random noise, or renders it to a file.");
    const QCommandLineOption level("level", "Noise level from 0 to 100 (default 50).", "N");
    const QCommandLineOption seed(
        "seed", "Draws every random pattern from seed N (0 to 4294967295) instead of the clock.",
        "N");
    const QCommandLineOption output(
        "output", "Renders FILE at its own size to OUT (.png or .bmp) without a window.", "OUT");
    const QCommandLineOption outputDir(
        "output-dir", "Renders each FILE to DIR/NAME.png without a window.", "DIR");
    const QCommandLineOption help(QStringList{"h", "help"}, "Shows this help.");
    const QCommandLineOption version(QStringList{"v", "version"}, "Shows the version.");
    for (const QCommandLineOption* option : {&level, &seed, &output, &outputDir, &help, &version}) {
        parser.addOption(*option);
    }
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(toolkit.name), QString(),
                                  toolkit.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument("FILE", "A 24-bit BMP picture.", "[FILE...]");

    QString helpText = parser.helpText();
    // Qt's own first line names no program when no application object exists.
    helpText.remove(0, helpText.indexOf(QLatin1Char('\n')) + 1);
    const std::string usage = kSynopsis + helpText.toStdString();

    auto usageError = [&](const std::string& line) {
        invocation.action = Invocation::Action::UsageError;
        invocation.text = "quellix: " + line + "\n\n" + usage;
        return invocation;
    };

    const ArgumentBytes bytes(argc, argv);
    if (!parser.parse(bytes.Texts())) return usageError(parser.errorText().toStdString());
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
        const auto value = ParseLevel(parser.value(level));
        if (!value) {
            return usageError("--level must be a whole number from 0 to 100, not " +
                              Quoted(parser.value(level)));
        }
        pattern.level = *value;
    }
    if (parser.isSet(seed)) {
        pattern.seed = ParseSeed(parser.value(seed));
        if (!pattern.seed) {
            return usageError("--seed must be a whole number from 0 to 4294967295, not " +
                              Quoted(parser.value(seed)));
        }
    }

    std::vector<std::filesystem::path> files;
    for (const QString& file : parser.positionalArguments()) files.push_back(bytes.Path(file));
    const std::string count = std::to_string(files.size());

    if (parser.isSet(output) && parser.isSet(outputDir)) {
        return usageError("--output and --output-dir cannot be used together");
    }
    if (parser.isSet(output)) {
        if (files.size() != 1) {
            return usageError(files.empty() ? "--output needs the FILE to render"
                                            : "--output renders one FILE, not " + count +
                                                  "; --output-dir renders several");
        }
        const std::filesystem::path out = bytes.Path(parser.value(output));
        // The other kinds are written too, but not offered here yet.
        const std::optional<PictureFormat> format = PictureFormatOfName(out);
        if (format != PictureFormat::Png && format != PictureFormat::Bmp) {
            return usageError("OUT must end in .png or .bmp: " + Quoted(out));
        }
        invocation.action = Invocation::Action::RenderFiles;
        invocation.render = {pattern, {{files.front(), out}}};
        return invocation;
    }
    if (parser.isSet(outputDir)) {
        if (files.empty()) return usageError("--output-dir needs at least one FILE to render");
        const std::filesystem::path dir = bytes.Path(parser.value(outputDir));
        std::map<std::filesystem::path, std::filesystem::path> inputOf;
        RenderOptions render{pattern, {}};
        for (const std::filesystem::path& file : files) {
            std::filesystem::path out = dir / file.stem();
            out += ".png";
            const auto [at, added] = inputOf.emplace(out, file);
            if (!added) {
                return usageError(Quoted(at->second) + " and " + Quoted(file) +
                                  " would both be written to " + Quoted(out));
            }
            render.jobs.push_back({file, std::move(out)});
        }
        invocation.action = Invocation::Action::RenderFiles;
        invocation.render = std::move(render);
        return invocation;
    }

    if (files.size() > 1) return usageError("only one FILE can be opened, not " + count);
    invocation.window.pattern = pattern;
    if (!files.empty()) invocation.window.file = files.front();
    return invocation;
}

}  // namespace quellix
