// The real program on a Wayland compositor (a headless Weston of the test's
// own, see with-weston.sh): its window must show the displaced photograph.
// The compositor places the window itself, so the view is found on the
// screenshot by the dialog's plain background around the picture.
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <cstdlib>

#include "e2e/EndToEnd.h"

namespace quellix::test {
namespace {

// The view of `size` on the screen, found by the picture it shows where
// FitPicture puts it: the first row holding a run of the fitted width of
// pixels that differ from the dialog's background, with the background on
// both sides.
std::optional<QRect> FindView(const QImage& screen, QRgb background, QSize size, QSize picture) {
    const FittedRect fit =
        FitPicture(picture.width(), picture.height(), size.width(), size.height());
    for (int y = 0; y < screen.height(); ++y) {
        int x = 1;
        while (x < screen.width()) {
            if (screen.pixel(x, y) == background || screen.pixel(x - 1, y) != background) {
                ++x;
                continue;
            }
            int end = x;
            while (end < screen.width() && screen.pixel(end, y) != background) ++end;
            if (end < screen.width() && std::abs((end - x) - fit.width) <= 1) {
                return QRect(QPoint(x - fit.x, y - fit.y), size);
            }
            x = end;
        }
    }
    return std::nullopt;
}

// The compositor's whole screen now, kept as e2e-wayland-<name>.png; null
// when no screenshot could be taken.
QImage WestonScreenshot(const std::string& name) {
    const QDir here = QDir::current();
    for (const QFileInfo& old : here.entryInfoList({"wayland-screenshot*.png"}))
        QFile::remove(old.filePath());
    if (Shell("weston-screenshooter").status != 0) return {};
    const QFileInfoList shots = here.entryInfoList({"wayland-screenshot*.png"});
    if (shots.isEmpty()) return {};
    const QString kept =
        here.absoluteFilePath(QString::fromStdString("e2e-wayland-" + name + ".png"));
    QFile::remove(kept);
    QFile::rename(shots.first().filePath(), kept);
    return QImage(kept).convertToFormat(QImage::Format_RGB32);
}

TEST(WaylandEndToEnd, WindowShowsTheDisplacedPhotograph) {
    Program program;
    const QSize size = ControlOnScreen({0, 0, 0, 0}, 1.0, IDC_VIEW).size();
    const Undisplaced photograph(BuiltInPicture(), size);
    // The background every Qt dialog has in the default palette.
    const QRgb background = QPalette().window().color().rgb();

    // Screenshots until the window is up and its view shows the picture.
    QImage screen;
    std::optional<QRect> view;
    FrameDifference atStart;
    WaitUntil([&] {
        screen = WestonScreenshot("start");
        view = screen.isNull() ? std::nullopt : FindView(screen, background, size, QSize(700, 485));
        if (!view) return false;
        atStart = photograph.From(screen.copy(*view));
        return atStart.meanAbs < 15.0 && atStart.fractionOver > 0.02;
    });
    ASSERT_FALSE(screen.isNull()) << "no screenshot";
    ASSERT_TRUE(view) << "no view on the screen";
    EXPECT_LT(atStart.meanAbs, 15.0) << "not the built-in photograph";
    EXPECT_GT(atStart.fractionOver, 0.02) << "not displaced";
}

}  // namespace
}  // namespace quellix::test
