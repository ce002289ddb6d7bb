// The real program on a driver that lacks one of the shader extensions
// (Mesa's extension override hides it from every context of the process, Qt's
// own included): the message, then an inert dialog that stays open, is drawn,
// answers keys and ends with Escape and status 0.
#include "EndToEnd.h"

namespace quellix::test {
namespace {

struct HiddenExtension {
    const char* name;
    const char* override;
};

void PrintTo(const HiddenExtension& c, std::ostream* os) { *os << c.override; }

class ShaderlessDriver : public ::testing::TestWithParam<HiddenExtension> {};

double ShareOfBlackPixels(const QImage& screen, const QRect& area) {
    const QImage part = screen.copy(area);
    long black = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const QRgb p = part.pixel(x, y);
            black += qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16;
        }
    }
    return static_cast<double>(black) / (static_cast<double>(part.width()) * part.height());
}

TEST_P(ShaderlessDriver, ShowsItsMessageThenAnInertDialogThatIsDrawnAnswersKeysAndEndsWithEscape) {
    const HiddenExtension& c = GetParam();
    QProcessEnvironment driver;
    driver.insert("MESA_EXTENSION_OVERRIDE", c.override);
    Program program(driver);

    // The message comes before the dialog is shown: the only window is the box.
    const std::string box = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(box.empty()) << "no message box";
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name . | wc -l").out, "1");
    Program::Keys(box, "Return");

    const std::string window = Program::WaitForWindow("Quellix", box);
    ASSERT_FALSE(window.empty()) << "no dialog after the message";
    // Composing the window is where the program used to die, right after OK.
    const Geometry geometry =
        Program::WaitForGeometry(window, [](const Geometry& g) { return g.width > 300; });
    const std::string name = std::string("shaderless-") + c.name;
    // Drawn: the dialog's own background over its whole area, the view's included.
    const QImage atStart = WaitForScreen(name, RectOf(geometry), [&](const QImage& shot) {
        return ShareOfBlackPixels(shot, shot.rect()) < 0.02 && Colours(shot) > 20;
    });
    ASSERT_EQ(program.WaitForExit(0), std::nullopt) << "the program ended after the message";
    const QRect view = ControlOnScreen(geometry, 1.0, 1001).translated(-geometry.x, -geometry.y);
    EXPECT_LT(ShareOfBlackPixels(atStart, atStart.rect()), 0.02);
    EXPECT_LT(ShareOfBlackPixels(atStart, view), 0.02);

    // Responsive: the slider moves to its end and the level label follows.
    Program::Keys(window, "Tab End");
    const QRect label = ControlOnScreen(geometry, 1.0, 1002).translated(-geometry.x, -geometry.y);
    const QRect slider = ControlOnScreen(geometry, 1.0, 1000).translated(-geometry.x, -geometry.y);
    const QImage moved =
        WaitForScreen(name + "-level-100", RectOf(geometry), [&](const QImage& shot) {
            return shot.copy(label) != atStart.copy(label) &&
                   shot.copy(slider) != atStart.copy(slider);
        });
    for (const QRect& control : {slider, label}) {
        EXPECT_NE(atStart.copy(control), moved.copy(control)) << "control unchanged";
    }
    EXPECT_EQ(program.WaitForExit(0), std::nullopt) << "the program ended after the keys";

    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ShaderlessDriver,
    ::testing::Values(HiddenExtension{"no_fragment_shader", "-GL_ARB_fragment_shader"},
                      HiddenExtension{"no_vertex_shader", "-GL_ARB_vertex_shader"}),
    [](const ::testing::TestParamInfo<HiddenExtension>& row) {
        return std::string(row.param.name);
    });

}  // namespace
}  // namespace quellix::test
