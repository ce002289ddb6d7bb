// The real program as a user meets it: started under its own X server,
// driven with real key presses and mouse clicks (xdotool), looked at on the
// screen. Each step waits until the screen shows what it should lead to; the
// last look at each is kept in the build directory (e2e-*.png) for a person.
#include <QStandardPaths>
#include <fstream>
#include <set>
#include <sstream>

#include "EndToEnd.h"
#include "image/CodecLibraries.h"

namespace quellix::test {
namespace {

TEST(EndToEnd, StartsDisplacedLoadsMovesTheLevelShowsAboutAndEndsWithEscape) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty()) << "no window titled Quellix";
    const BaseUnits units = BaseUnitsOf(DialogFont(MainDialogTemplate()));
    const PixelRect client = MapDialogRect(MainDialogTemplate().rect, units);
    const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
        return g.width == client.width && g.height == client.height;
    });
    EXPECT_EQ(geometry.width, client.width);
    EXPECT_EQ(geometry.height, client.height);

    // At start: the built-in photograph, displaced at level 50.
    const QRect view = ControlOnScreen(geometry, 1.0, IDC_VIEW);
    const Undisplaced photograph(BuiltInPicture(), view.size());
    auto displaced = [&](const QImage& shot) {
        const FrameDifference d = photograph.From(shot);
        return d.meanAbs < 15.0 && d.fractionOver > 0.02;
    };
    const FrameDifference atStart = photograph.From(WaitForScreen("start", view, displaced));
    EXPECT_LT(atStart.meanAbs, 15.0) << "not the built-in photograph";
    EXPECT_GT(atStart.fractionOver, 0.02) << "not displaced";

    // Tab to the slider, Home: level 0 shows the photograph undisplaced.
    auto undisplaced = [](const Undisplaced& model) {
        return [&model](const QImage& shot) { return model.From(shot).fractionOver < 0.005; };
    };
    Program::Keys(window, "Tab Home");
    const FrameDifference atZero =
        photograph.From(WaitForScreen("level-0", view, undisplaced(photograph)));
    EXPECT_LT(atZero.fractionOver, 0.005) << "mean " << atZero.meanAbs;
    Program::Keys(window, "End");
    const FrameDifference atHundred =
        photograph.From(WaitForScreen("level-100", view, [&](const QImage& shot) {
            return photograph.From(shot).fractionOver > atStart.fractionOver;
        }));
    EXPECT_GT(atHundred.fractionOver, atStart.fractionOver);

    // Enter opens the file dialog and leaves the program open; a typed path loads.
    TempDir files;
    const auto stripes = StripesFile();
    const auto path = files.Write("stripes picture.bmp", stripes);
    Program::Keys(window, "Home shift+Tab Return");
    std::string focused;
    WaitUntil([&] {
        focused = Shell("xdotool getwindowfocus getwindowname").out;
        return !focused.empty() && focused != "Quellix";
    });
    Keep(Grab(QGuiApplication::primaryScreen()->geometry()), "file-dialog");
    ASSERT_NE(focused, "Quellix") << "no file dialog took the keyboard";
    Shell("xdotool type --delay 10 '" + path.string() + "' && xdotool key Return");
    const Undisplaced stripesFlat(PictureOf(stripes), view.size());
    const FrameDifference loaded =
        stripesFlat.From(WaitForScreen("loaded", view, undisplaced(stripesFlat)));
    EXPECT_LT(loaded.fractionOver, 0.005) << "mean " << loaded.meanAbs;  // level 0 still
    EXPECT_FALSE(Program::WaitForWindow("Quellix").empty());

    // The window menu: a right click, then the About entry by its access key.
    const QPoint click(geometry.x + geometry.width / 2, geometry.y + geometry.height - 8);
    const QRect aroundClick = QRect(click - QPoint(200, 200), QSize(400, 400)) &
                              QGuiApplication::primaryScreen()->geometry();
    const QImage beforeMenu = Grab(aroundClick);
    Shell("xdotool mousemove " + std::to_string(click.x()) + " " + std::to_string(click.y()) +
          " click 3");
    const QImage menu = WaitForScreen("window-menu", aroundClick,
                                      [&](const QImage& shot) { return Differ(shot, beforeMenu); });
    ASSERT_TRUE(Differ(menu, beforeMenu)) << "no window menu by the click";
    Shell("xdotool key a");
    const std::string about = Program::WaitForWindow("About Quellix");
    ASSERT_FALSE(about.empty()) << "no About box";
    const QImage box = WaitForScreen("about", RectOf(Program::GeometryOf(about)),
                                     [](const QImage& shot) { return Colours(shot) > 20; });
    EXPECT_GT(Colours(box), 20) << "the About box is not drawn";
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
    const BaseUnits units = BaseUnitsOf(DialogFont(MainDialogTemplate()));
    const PixelRect client = MapDialogRect(MainDialogTemplate().rect, units);
    const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
        return g.width == client.width && g.height == client.height;
    });
    const QRect view = ControlOnScreen(geometry, 1.0, IDC_VIEW);
    // The file's picture, displaced at the starting level, not the built-in one.
    const Undisplaced file(PictureOf(stripes), view.size());
    const Undisplaced builtIn(BuiltInPicture(), view.size());
    const QImage shown = WaitForScreen("launched-on-file", view, [&](const QImage& shot) {
        return file.From(shot).meanAbs < 15.0;
    });
    EXPECT_LT(file.From(shown).meanAbs, 15.0);
    EXPECT_GT(builtIn.From(shown).meanAbs, 30.0);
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
    for (const char* keys : {"Menu s", "shift+F10 s", "ctrl+s"}) {
        SCOPED_TRACE(keys);
        Program::Keys(window, keys);
        const std::string chooser = Program::WaitForWindow("Save As");
        ASSERT_FALSE(chooser.empty()) << "no save chooser";
        Program::Keys(chooser, "Escape");
        EXPECT_TRUE(Program::WindowGone("Save As"));
    }
    TempDir files;
    const std::filesystem::path target = files.path() / "saved by keys.png";
    Program::Keys(window, "ctrl+s");
    const std::string chooser = Program::WaitForWindow("Save As");
    ASSERT_FALSE(chooser.empty());
    Shell("xdotool key ctrl+a && xdotool type --delay 10 '" + target.string() +
          "' && xdotool key Return");
    EXPECT_TRUE(Program::WindowGone("Save As"));
    QSize saved;
    WaitUntil([&] {
        saved = QImage(QString::fromStdString(target.string())).size();
        return !saved.isEmpty();
    });
    EXPECT_EQ(saved, QSize(700, 485));
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

// Resized (by xdotool here, as a window manager does for a drag): the view
// takes the room and shows the photograph fitted in it in its own
// proportions, bands beside it or above and below as the window's shape has it.
TEST(EndToEnd, AResizedWindowShowsThePhotographFittedInTheViewThatTakesTheRoom) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty());
    const PixelRect client =
        MapDialogRect(MainDialogTemplate().rect, BaseUnitsOf(DialogFont(MainDialogTemplate())));
    Program::WaitForGeometry(window, [&](const Geometry& g) {
        return g.width == client.width && g.height == client.height;
    });
    Program::Keys(window, "Tab Home");  // level 0: the photograph as it is
    for (const QSize size : {QSize(1500, 600), QSize(700, 800)}) {
        const std::string name =
            "resized-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(name);
        Shell("xdotool windowsize " + window + " " + std::to_string(size.width()) + " " +
              std::to_string(size.height()));
        const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
            return g.width == size.width() && g.height == size.height();
        });
        ASSERT_EQ(QSize(geometry.width, geometry.height), size);
        QRect view = ControlOnScreen(geometry, 1.0, IDC_VIEW);
        view.setSize(view.size() + size - QSize(client.width, client.height));
        const Undisplaced photograph(BuiltInPicture(), view.size());
        const FrameDifference diff =
            photograph.From(WaitForScreen(name, view, [&](const QImage& shot) {
                return photograph.From(shot).fractionOver < 0.005;
            }));
        EXPECT_LT(diff.fractionOver, 0.005) << "mean " << diff.meanAbs;
    }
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
    const PixelRect client =
        MapDialogRect(MainDialogTemplate().rect, BaseUnitsOf(DialogFont(MainDialogTemplate())));
    const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
        return std::abs(g.width - client.width * scale) <= 1.0 &&
               std::abs(g.height - client.height * scale) <= 1.0;
    });
    EXPECT_NEAR(geometry.width, client.width * scale, 1.0);
    EXPECT_NEAR(geometry.height, client.height * scale, 1.0);

    // At level 0 the view must match the picture sampled at every device
    // pixel: a view drawn at the logical size and stretched would be blurred.
    const QRect view = ControlOnScreen(geometry, scale, IDC_VIEW);
    const Undisplaced photograph(BuiltInPicture(), view.size());
    Program::Keys(window, "Tab Home");
    const std::string name = "scale-" + std::to_string(static_cast<int>(scale * 10));
    const FrameDifference diff = photograph.From(WaitForScreen(name, view, [&](const QImage& shot) {
        return photograph.From(shot).fractionOver < 0.005;
    }));
    EXPECT_LT(diff.fractionOver, 0.005) << "mean " << diff.meanAbs << " max " << diff.maxAbs;
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEndToEnd, ::testing::Values(1.5, 2.0));

TEST(EndToEnd, WithoutAnyGLContextTheMessageShowsAndTheDialogStaysUsable) {
    QProcessEnvironment noGL;
    noGL.insert("QT_XCB_GL_INTEGRATION", "none");
    Program program(noGL);
    // The message comes before the dialog is shown: the only window is the
    // box. Once the box is drawn, a dialog shown before it would be up too.
    const std::string box = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(box.empty());
    const QImage message = WaitForScreen("no-gl-message", RectOf(Program::GeometryOf(box)),
                                         [](const QImage& shot) { return Colours(shot) > 20; });
    EXPECT_GT(Colours(message), 20) << "the message box is not drawn";
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name . | wc -l").out, "1");
    Program::Keys(box, "Return");
    const std::string window = Program::WaitForWindow("Quellix", box);
    ASSERT_FALSE(window.empty());

    // Inert, but the slider still answers: its label changes.
    const Geometry geometry = Program::GeometryOf(window);
    const QRect label =
        ControlOnScreen(geometry, 1.0, IDC_NOISE_LABEL).translated(-geometry.x, -geometry.y);
    const QImage before =
        WaitForScreen("no-gl-dialog-start", RectOf(geometry),
                      [&](const QImage& shot) { return Colours(shot.copy(label)) > 2; });
    Program::Keys(window, "Tab End");
    const QImage after = WaitForScreen("no-gl-dialog", RectOf(geometry), [&](const QImage& shot) {
        return Differ(shot.copy(label), before.copy(label));
    });
    EXPECT_TRUE(Differ(after.copy(label), before.copy(label)))
        << "the level's label did not change";
    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

// The files mapped into process `pid` (the last field of its maps' lines).
std::set<std::string> MappedFiles(qint64 pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos) files.insert(line.substr(slash));
    }
    return files;
}

// Whether `file` is the library of soname `soname` (libjpeg.so.62.3.0 is libjpeg.so.62's).
bool IsLibrary(const std::string& file, const std::string& soname) {
    const std::string name = file.substr(file.rfind('/') + 1);
    return name.starts_with(soname) && (name.size() == soname.size() || name[soname.size()] == '.');
}

// The start on the built-in picture needs none of the libraries a kind of
// file needs: the picture is a BMP our own reader reads, the icon plain
// pixels. Once its first frame is on the screen, nothing of Qt's image-format
// plugins nor of the codec libraries is mapped (libpng and zlib come with
// Qt's GUI library itself, so they are not asked about).
TEST(EndToEnd, StartsOnTheBuiltInPictureWithoutImagePluginsOrCodecLibraries) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty()) << "no window titled Quellix";
    const BaseUnits units = BaseUnitsOf(DialogFont(MainDialogTemplate()));
    const PixelRect client = MapDialogRect(MainDialogTemplate().rect, units);
    const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
        return g.width == client.width && g.height == client.height;
    });
    const QRect view = ControlOnScreen(geometry, 1.0, IDC_VIEW);
    const Undisplaced photograph(BuiltInPicture(), view.size());
    auto displaced = [&](const QImage& shot) {
        const FrameDifference d = photograph.From(shot);
        return d.meanAbs < 15.0 && d.fractionOver > 0.02;
    };
    const FrameDifference shown = photograph.From(WaitForScreen("start-maps", view, displaced));
    ASSERT_LT(shown.meanAbs, 15.0) << "the first frame is not on the screen";

    const std::set<std::string> mapped = MappedFiles(program.Pid());
    ASSERT_TRUE(std::any_of(mapped.begin(), mapped.end(), [](const std::string& file) {
        return IsLibrary(file, "libQt6Gui.so.6");
    })) << "not the program's maps";
    for (const std::string& file : mapped) {
        EXPECT_EQ(file.find("/imageformats/"), std::string::npos) << file;
    }
    using enum CodecLibrary;
    for (const CodecLibrary library :
         {Jpeg, Tiff, Webp, WebpDemux, WebpMux, Gif, Exif, Lcms, Deflate}) {
        const std::string soname = CodecLibraryName(library);
        for (const std::string& file : mapped) EXPECT_FALSE(IsLibrary(file, soname)) << file;
    }
}

}  // namespace
}  // namespace quellix::test
