// The real program as a user meets it: started under its own X server,
// driven with real key presses and mouse clicks (xdotool), looked at through
// screenshots of the screen (ImageMagick's import). Screenshots are kept in
// the build directory (e2e-*.png) for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <chrono>
#include <optional>
#include <string>

#include "app/DialogTemplates.h"
#include "image/BmpLoader.h"
#include "platform/DialogUnits.h"
#include "support/BmpWriter.h"
#include "support/FrameReference.h"

namespace quellix::test {
namespace {

struct ShellResult {
    int status = -1;
    std::string out;
};

ShellResult Shell(const std::string& command, int timeoutMs = 30000) {
    QProcess process;
    process.start("/bin/sh", {"-c", QString::fromStdString(command)});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().trimmed().toStdString()};
}

void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The program, started with `environment` added to ours.
class Program {
public:
    explicit Program(const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(QUELLIX_BINARY), {});
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits for a visible window named exactly `name`; its id or empty.
    static std::string WaitForWindow(const std::string& name, int seconds = 20) {
        for (int i = 0; i < seconds * 10; ++i) {
            const ShellResult r = Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | head -n 1");
            if (!r.out.empty()) return r.out;
            Pause(100);
        }
        return {};
    }

    static bool WindowGone(const std::string& name, int seconds = 10) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null").out.empty()) return true;
            Pause(100);
        }
        return false;
    }

    static Geometry GeometryOf(const std::string& window) {
        Geometry g;
        const ShellResult r = Shell("xdotool getwindowgeometry --shell " + window);
        for (const QString& line : QString::fromStdString(r.out).split('\n')) {
            const auto parts = line.split('=');
            if (parts.size() != 2) continue;
            const int value = parts[1].toInt();
            if (parts[0] == "X") g.x = value;
            if (parts[0] == "Y") g.y = value;
            if (parts[0] == "WIDTH") g.width = value;
            if (parts[0] == "HEIGHT") g.height = value;
        }
        return g;
    }

    static void Keys(const std::string& window, const std::string& keys) {
        Shell("xdotool windowfocus --sync " + window + " && xdotool key --delay 40 " + keys);
        Pause(400);
    }

    std::optional<int> WaitForExit(int ms = 10000) {
        if (!m_process.waitForFinished(ms)) return std::nullopt;
        if (m_process.exitStatus() != QProcess::NormalExit) return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

QImage Screenshot(const std::string& name) {
    const std::string path = QDir::current().absoluteFilePath(QString::fromStdString("e2e-" + name + ".png")).toStdString();
    EXPECT_EQ(Shell("import -window root '" + path + "'").status, 0);
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Where the view lies on the screen, in device pixels, for a window at `window`.
QRect ViewOnScreen(const Geometry& window, double scale) {
    const DialogTemplate& t = MainDialogTemplate();
    const BaseUnits units = BaseUnitsOf(DialogFont(t));
    const PixelRect view = MapDialogRect(t.controls[1].rect, units);
    return QRect(window.x + qRound(view.x * scale), window.y + qRound(view.y * scale),
                 qRound(view.width * scale), qRound(view.height * scale));
}

TextureImage PictureOf(const std::vector<std::uint8_t>& file) {
    std::int32_t width = 0, height = 0;
    PixelBuffer pixels;
    EXPECT_TRUE(DecodeBmpBytes(file, width, height, pixels));
    return TextureImage::FromRows(pixels.get(), width, height, BmpRowStride(width));
}

TextureImage BuiltInPicture() {
    std::int32_t width = 0, height = 0;
    PixelBuffer pixels;
    EXPECT_TRUE(LoadBmpResource(width, height, pixels));
    return TextureImage::FromRows(pixels.get(), width, height, BmpRowStride(width));
}

// How far the view on the screen is from the undisplaced picture. A margin
// of two pixels is left out, where rounding of the view's edges may differ.
FrameDifference FromUndisplaced(const QImage& screen, const QRect& view, const TextureImage& picture) {
    const QImage expected = ReferenceFrame(picture, TextureImage{}, view.width(), view.height());
    const QRect inner(2, 2, view.width() - 4, view.height() - 4);
    return CompareFrames(screen.copy(view).copy(inner), expected.copy(inner), 8);
}

std::vector<std::uint8_t> StripesFile() {
    const int width = 160, height = 100;
    std::vector<std::uint8_t> rows(StoredRowBytes(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rows[StoredRowBytes(width) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3];
            p[0] = static_cast<std::uint8_t>(200 * (x / 40 % 2));
            p[1] = static_cast<std::uint8_t>(y * 2);
            p[2] = static_cast<std::uint8_t>(255 - x);
        }
    }
    return BmpWriter(width, height).Rows(rows).File();
}

TEST(EndToEnd, StartsDisplacedLoadsMovesTheLevelShowsAboutAndEndsWithEscape) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty()) << "no window titled Quellix";
    Pause(800);
    const Geometry geometry = Program::GeometryOf(window);
    const BaseUnits units = BaseUnitsOf(DialogFont(MainDialogTemplate()));
    const PixelRect client = MapDialogRect(MainDialogTemplate().rect, units);
    EXPECT_EQ(geometry.width, client.width);
    EXPECT_EQ(geometry.height, client.height);

    // At start: the built-in photograph, displaced at level 50.
    const QRect view = ViewOnScreen(geometry, 1.0);
    const TextureImage landscape = BuiltInPicture();
    const FrameDifference atStart = FromUndisplaced(Screenshot("start"), view, landscape);
    EXPECT_LT(atStart.meanAbs, 15.0) << "not the built-in photograph";
    EXPECT_GT(atStart.fractionOver, 0.02) << "not displaced";

    // Tab to the slider, Home: level 0 shows the photograph undisplaced.
    Program::Keys(window, "Tab Home");
    const FrameDifference atZero = FromUndisplaced(Screenshot("level-0"), view, landscape);
    EXPECT_LT(atZero.fractionOver, 0.005) << "mean " << atZero.meanAbs;
    Program::Keys(window, "End");
    const FrameDifference atHundred = FromUndisplaced(Screenshot("level-100"), view, landscape);
    EXPECT_GT(atHundred.fractionOver, atStart.fractionOver);

    // Enter opens the file dialog and leaves the program open; a typed path loads.
    TempDir files;
    const auto stripes = StripesFile();
    const auto path = files.Write("stripes picture.bmp", stripes);
    Program::Keys(window, "Home shift+Tab Return");
    Pause(1000);
    Screenshot("file-dialog");
    const ShellResult focused = Shell("xdotool getwindowfocus getwindowname");
    EXPECT_NE(focused.out, "Quellix") << "no file dialog took the keyboard";
    Shell("xdotool type --delay 10 '" + path.string() + "' && xdotool key Return");
    Pause(1500);
    EXPECT_FALSE(Program::WaitForWindow("Quellix").empty());
    const FrameDifference loaded = FromUndisplaced(Screenshot("loaded"), view, PictureOf(stripes));
    EXPECT_LT(loaded.fractionOver, 0.005) << "mean " << loaded.meanAbs;  // level 0 still

    // The window menu: a right click, then the About entry by its access key.
    Shell("xdotool mousemove " + std::to_string(geometry.x + geometry.width / 2) + " " +
          std::to_string(geometry.y + geometry.height - 8) + " click 3");
    Pause(500);
    Screenshot("window-menu");
    Shell("xdotool key a");
    const std::string about = Program::WaitForWindow("About Quellix", 5);
    ASSERT_FALSE(about.empty()) << "no About box";
    Pause(300);
    Screenshot("about");
    Program::Keys(about, "Escape");
    EXPECT_TRUE(Program::WindowGone("About Quellix"));

    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

class ScaledEndToEnd : public ::testing::TestWithParam<double> {};

// At a screen scale the layout grows from dialog units and the view is drawn
// over its whole area at the screen's own pixel density.
TEST_P(ScaledEndToEnd, LayoutScalesAndTheViewIsDrawnInDevicePixels) {
    const double scale = GetParam();
    QProcessEnvironment scaled;
    scaled.insert("QT_SCALE_FACTOR", QString::number(scale));
    Program program(scaled);
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty());
    Pause(800);
    const Geometry geometry = Program::GeometryOf(window);
    const PixelRect client = MapDialogRect(MainDialogTemplate().rect, BaseUnitsOf(DialogFont(MainDialogTemplate())));
    EXPECT_NEAR(geometry.width, client.width * scale, 1.0);
    EXPECT_NEAR(geometry.height, client.height * scale, 1.0);

    // At level 0 the view must match the picture sampled at every device
    // pixel: a view drawn at the logical size and stretched would be blurred.
    Program::Keys(window, "Tab Home");
    const std::string name = "scale-" + std::to_string(static_cast<int>(scale * 10));
    const FrameDifference diff = FromUndisplaced(Screenshot(name), ViewOnScreen(geometry, scale), BuiltInPicture());
    EXPECT_LT(diff.fractionOver, 0.005) << "mean " << diff.meanAbs << " max " << diff.maxAbs;
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEndToEnd, ::testing::Values(1.5, 2.0));

TEST(EndToEnd, WithoutAnyGLContextTheMessageShowsAndTheDialogStaysUsable) {
    QProcessEnvironment noGL;
    noGL.insert("QT_XCB_GL_INTEGRATION", "none");
    Program program(noGL);
    // The message comes before the dialog is shown: the only window is the box.
    const std::string box = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(box.empty());
    Pause(500);
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name . | wc -l").out, "1");
    Screenshot("no-gl-message");
    Program::Keys(box, "Return");
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty());
    EXPECT_NE(window, box);
    // Inert, but the slider still answers.
    Program::Keys(window, "Tab End");
    Screenshot("no-gl-dialog");
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

}  // namespace
}  // namespace quellix::test
