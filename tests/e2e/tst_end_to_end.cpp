// The real program as a user meets it: started under its own X server,
// driven with real key presses and mouse clicks (xdotool), looked at through
// screenshots of the screen (ImageMagick's import). Screenshots are kept in
// the build directory (e2e-*.png) for a person to look at.
#include <QStandardPaths>

#include "EndToEnd.h"

namespace quellix::test {
namespace {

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

// The launcher's command line as a file manager runs it for a file: the
// field code replaced by the path, as one argument, the program found on PATH.
TEST(EndToEnd, TheLaunchersCommandWithAFileStartsTheProgramOnThatFile) {
    QFile desktop(QStringLiteral(QUELLIX_DESKTOP_FILE));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList exec;
    while (!desktop.atEnd()) {
        const QString line = QString::fromUtf8(desktop.readLine()).trimmed();
        if (line.startsWith("Exec=")) exec = line.mid(5).split(' ', Qt::SkipEmptyParts);
    }
    ASSERT_EQ(exec, (QStringList{"quellix", "%f"}));
    TempDir files;
    const auto stripes = StripesFile();
    const auto path = files.Write("stripes picture.bmp", stripes);
    exec.replace(1, QString::fromStdString(path.string()));

    const QString searchPath = QFileInfo(QStringLiteral(QUELLIX_BINARY)).absolutePath() + ":" +
                               qEnvironmentVariable("PATH");
    const QString found = QStandardPaths::findExecutable(exec.takeFirst(), searchPath.split(':'));
    ASSERT_EQ(found, QFileInfo(QStringLiteral(QUELLIX_BINARY)).absoluteFilePath());
    Program program(found, exec);
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty());
    Pause(800);
    const QImage screen = Screenshot("launched-on-file");
    const QRect view = ViewOnScreen(Program::GeometryOf(window), 1.0);
    // The file's picture, displaced at the starting level, not the built-in one.
    EXPECT_LT(FromUndisplaced(screen, view, PictureOf(stripes)).meanAbs, 15.0);
    EXPECT_GT(FromUndisplaced(screen, view, BuiltInPicture()).meanAbs, 30.0);
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

// Real key presses: the Menu key and Shift+F10 open the window menu, whose
// access key, like Ctrl+S, opens the save chooser; a name typed there is
// saved as the picture at its own size.
TEST(EndToEnd, MenuKeysAndTheShortcutReachTheSaveChooserWhichSaves) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty());
    Pause(800);
    for (const char* keys : {"Menu s", "shift+F10 s", "ctrl+s"}) {
        SCOPED_TRACE(keys);
        Program::Keys(window, keys);
        const std::string chooser = Program::WaitForWindow("Save As", 5);
        ASSERT_FALSE(chooser.empty()) << "no save chooser";
        Program::Keys(chooser, "Escape");
        EXPECT_TRUE(Program::WindowGone("Save As"));
    }
    TempDir files;
    const std::filesystem::path target = files.path() / "saved by keys.png";
    Program::Keys(window, "ctrl+s");
    const std::string chooser = Program::WaitForWindow("Save As", 5);
    ASSERT_FALSE(chooser.empty());
    Shell("xdotool key ctrl+a && xdotool type --delay 10 '" + target.string() +
          "' && xdotool key Return");
    EXPECT_TRUE(Program::WindowGone("Save As"));
    for (int i = 0; i < 50 && !std::filesystem::exists(target); ++i) Pause(100);
    Screenshot("saved-by-keys");
    EXPECT_EQ(QImage(QString::fromStdString(target.string())).size(), QSize(700, 485));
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
    const PixelRect client =
        MapDialogRect(MainDialogTemplate().rect, BaseUnitsOf(DialogFont(MainDialogTemplate())));
    EXPECT_NEAR(geometry.width, client.width * scale, 1.0);
    EXPECT_NEAR(geometry.height, client.height * scale, 1.0);

    // At level 0 the view must match the picture sampled at every device
    // pixel: a view drawn at the logical size and stretched would be blurred.
    Program::Keys(window, "Tab Home");
    const std::string name = "scale-" + std::to_string(static_cast<int>(scale * 10));
    const FrameDifference diff =
        FromUndisplaced(Screenshot(name), ViewOnScreen(geometry, scale), BuiltInPicture());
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
