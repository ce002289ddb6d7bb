// Frames only when something changes, on real widgets and a real Mesa
// context: an idle window presents nothing, a change is presented at once
// and once, a long rebuild only when its last row is in, and the view stays
// right when it or the window is resized (one frame for each new size),
// minimised and restored, covered and uncovered.
// What the view shows is read as its widget shows it (and, on X11, from the
// screen).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include "app/resource.h"
#include "support/BmpWriter.h"
#include "support/DialogFrames.h"
#include "support/Pictures.h"
#include "support/Seams.h"
#include "support/ShownDialog.h"

namespace quellix::test {
namespace {

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.Show());
        // The ticks come from the tests, so that every frame is counted.
        dlg.KillTimer(0);
        TickUntilSteady();
    }

    std::uint64_t Presented() { return dlg.GLContext().FramesPresented(); }
    // The ticks the start needs (the first frame maps one corner differently).
    void TickUntilSteady() {
        for (int tick = 0; tick < 3; ++tick) dlg.OnTimer(0);
    }

    // What the view widget shows, in device pixels.
    QImage Shown() {
        QApplication::processEvents();
        return dlg.GLContext().View()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // The frame the model gives for the picture under the current displacement.
    FrameDifference ShownFromModel(const TextureImage& picture) {
        return CompareFrames(Shown(), ExpectedFrame(dlg, picture), kChannelTolerance);
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    ShownDialog shown;
    TestQuellixDlg& dlg = shown.Dlg();
    TempDir files;
};

TEST_F(Frames, AnIdleWindowPresentsNothingAndStaysRight) {
    const std::uint64_t before = Presented();
    for (int tick = 0; tick < 500; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(Presented(), before);
    const FrameDifference diff = ShownFromModel(BuiltInPicture());
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

TEST_F(Frames, AMoveIsPresentedAtOnceAndOnce) {
    const QImage atFifty = Shown();
    const std::uint64_t before = Presented();
    shown.MoveTo(80);
    EXPECT_EQ(Presented(), before + 1) << "not presented within the move";
    for (int tick = 0; tick < 10; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_NE(Shown(), atFifty);
    const FrameDifference diff = ShownFromModel(BuiltInPicture());
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;

    // New Pattern and a new picture are presented at once too.
    dlg.OnSysCommand(IDM_NEW_PATTERN, 0);
    EXPECT_EQ(Presented(), before + 2);
    const auto file = BmpWriter(90, 60).Rows(SmoothRows(90, 60)).File();
    chooser.Choose(files.Write("new.bmp", file));
    dlg.OnBnClickedOk();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_EQ(Presented(), before + 3);
    EXPECT_LE(ShownFromModel(PictureOf(file)).fractionOver, kOutlierShare);
}

TEST_F(Frames, ALongRebuildIsPresentedWhenItsLastRowIsInWithoutATick) {
    dlg.RebuildFromTheEventLoop();
    dlg.SetRebuildTurn({});  // one band a turn, as on a huge picture
    const QImage atFifty = Shown();
    const std::uint64_t before = Presented();
    shown.MoveTo(100);
    while (dlg.Scene().IsRebuildPending()) {
        EXPECT_EQ(Presented(), before) << "a frame while rows were part way";
        QApplication::processEvents();
    }
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_NE(Shown(), atFifty);
    EXPECT_LE(ShownFromModel(BuiltInPicture()).fractionOver, kOutlierShare);
}

TEST_F(Frames, AResizedViewGetsAFrameOfItsNewSize) {
    QWidget* view = dlg.GLContext().View();
    const std::uint64_t before = Presented();
    view->resize(view->width() / 2, view->height() / 3);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.GLContext().NeedsFrame());
    dlg.OnTimer(0);
    EXPECT_EQ(Presented(), before + 1);
    const QImage frame = Shown();
    EXPECT_EQ(frame.size(), view->size() * view->devicePixelRatioF());
    EXPECT_LE(
        CompareFrames(frame, ExpectedFrame(dlg, BuiltInPicture()), kChannelTolerance).fractionOver,
        kOutlierShare);
}

// The window resized as a user drags its edge: the view takes the room, one
// frame of its new size is drawn without waiting for a tick (none runs here),
// the picture fitted in it over the window's colour, and the ticks after
// draw nothing.
TEST_F(Frames, AResizedWindowDrawsOneFrameOfItsNewSizeWithThePictureFitted) {
    struct Case {
        QSize client;
        bool bandsBeside;  // left and right of the picture, else above and below
    };
    const Case cases[] = {{QSize(1500, 560), true}, {QSize(640, 900), false}};
    QWidget* window = dlg.GetSafeHwnd();
    QWidget* view = dlg.GLContext().View();
    const QSize around = window->size() - view->size();
    const std::uint32_t backdrop = GetSysColor(COLOR_BTNFACE);
    const QRgb band =
        qRgb(static_cast<int>(backdrop & 0xFF), static_cast<int>(backdrop >> 8 & 0xFF),
             static_cast<int>(backdrop >> 16 & 0xFF));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client.width()) + " x " + std::to_string(c.client.height()));
        const std::uint64_t before = Presented();
        window->resize(c.client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == c.client; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Presented() > before; }, 2000))
            << "no frame without a tick";
        EXPECT_EQ(view->size(), c.client - around) << "the view did not take the room";
        for (int tick = 0; tick < 10; ++tick) dlg.OnTimer(0);
        EXPECT_EQ(Presented(), before + 1);

        const QImage frame = dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), view->size() * view->devicePixelRatioF());
        EXPECT_EQ(Shown(), frame) << "the view shows another frame";
        const FittedRect fit = FitPicture(700, 485, frame.width(), frame.height());
        EXPECT_EQ(c.bandsBeside, fit.x > 0 && fit.y == 0);
        int wrong = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const bool inside =
                    x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                if (!inside && frame.pixel(x, y) != band) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "band pixels not in the window's colour";
        const FrameDifference diff =
            CompareFrames(frame, ExpectedFrame(dlg, BuiltInPicture()), kChannelTolerance);
        EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
    }
}

TEST_F(Frames, MinimisedAndRestoredOrCoveredAndUncoveredTheViewShowsTheSameFrame) {
    const QImage before = Shown();
    const std::uint64_t presented = Presented();
    QWidget* window = dlg.GetSafeHwnd();

    // A Wayland client cannot restore itself once minimised; there the
    // compositor's own controls do it.
    const bool x11 = QGuiApplication::platformName() == "xcb";
    if (x11) {
        window->showMinimized();
        QApplication::processEvents();
        window->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        for (int tick = 0; tick < 5; ++tick) dlg.OnTimer(0);
        EXPECT_EQ(Shown(), before);
    }

    QWidget cover;
    cover.setGeometry(window->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    QApplication::processEvents();
    for (int tick = 0; tick < 5; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Presented(), presented) << "nothing changed, so nothing was drawn";

    // On X11 the screen itself shows it: the view's area read from the X server.
    if (x11) {
        QWidget* view = dlg.GLContext().View();
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage screen =
                    view->screen()
                        ->grabWindow(0, at.x(), at.y(), view->width(), view->height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
                return screen.size() == before.size() && screen == before;
            },
            20000));
    }
}

// Maximised and restored by the window manager: the view takes the room and
// gets frames of its size, and nothing more once the window is settled. Run
// on the headless Weston of the Wayland run; the X servers of the other runs
// have no window manager to maximise a window.
class FramesWithAWindowManager : public Frames {};

TEST_F(FramesWithAWindowManager, AMaximisedWindowsViewTakesTheRoomAndGetsAFrameOfItsSize) {
    QWidget* window = dlg.GetSafeHwnd();
    QWidget* view = dlg.GLContext().View();
    const QSize own = window->size();
    const QSize around = own - view->size();
    const std::uint64_t before = Presented();
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized() && window->size() != own; }))
        << "the window manager did not maximise the window";
    QTest::qWait(300);  // the compositor's last configure
    // A Wayland client is not told where it lies: the sizes tell that it fits.
    const QSize area = window->screen()->availableGeometry().size();
    const QSize frame = window->frameGeometry().size();
    EXPECT_TRUE(frame.width() <= area.width() && frame.height() <= area.height())
        << frame.width() << " x " << frame.height() << " on " << area.width() << " x "
        << area.height();
    EXPECT_GT(window->width(), own.width());
    EXPECT_GT(window->height(), own.height());
    EXPECT_EQ(view->size(), window->size() - around);
    EXPECT_GT(Presented(), before);
    const std::uint64_t settled = Presented();
    for (int tick = 0; tick < 10; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(Presented(), settled);
    EXPECT_EQ(Shown().size(), view->size() * view->devicePixelRatioF());
    EXPECT_LE(ShownFromModel(BuiltInPicture()).fractionOver, kOutlierShare);

    window->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMaximized() && window->size() == own; }));
    QTest::qWait(300);
    EXPECT_EQ(view->size(), own - around);
    EXPECT_LE(ShownFromModel(BuiltInPicture()).fractionOver, kOutlierShare);
}

// Backslash held shows the picture as it is, released the displaced one
// again, each presented at once; the displacement's rows, the slider and the
// label stay, and the keyboard's auto-repeat while it is held draws nothing.
// The key works from whichever control has the keyboard, and letting go of
// the window counts as letting go of the key.
TEST_F(Frames, BackslashHeldShowsThePlainPictureAndReleasedTheDisplacedOneWithoutARebuild) {
    const QImage displaced = Shown();
    const QImage plain = FittedReferenceFrame(BuiltInPicture(), TextureImage{}, displaced.width(),
                                              displaced.height(), GetSysColor(COLOR_BTNFACE),
                                              dlg.Document().Edges());
    ASSERT_GT(CompareFrames(displaced, plain, kChannelTolerance).fractionOver, 0.05)
        << "the displacement is too weak to tell";
    const std::uint64_t rows = dlg.Scene().RowsWritten();
    const std::string label = shown.Label();
    QSlider* slider = shown.Slider();
    const int position = slider->value();
    auto send = [](QWidget* to, QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"), autoRepeat);
        QApplication::sendEvent(to, &event);
    };
    auto expectPlain = [&] {
        EXPECT_LE(CompareFrames(Shown(), plain, kChannelTolerance).fractionOver, kOutlierShare);
    };

    for (QWidget* focus : {static_cast<QWidget*>(slider), dlg.GetDlgItem(IDOK)->GetSafeHwnd()}) {
        SCOPED_TRACE(focus->metaObject()->className());
        const std::uint64_t before = Presented();
        send(focus, QEvent::KeyPress, false);
        EXPECT_EQ(Presented(), before + 1) << "not presented at once";
        expectPlain();
        // Held: the keyboard repeats it, as X11 does, with a release before each press.
        for (int repeat = 0; repeat < 5; ++repeat) {
            send(focus, QEvent::KeyRelease, true);
            send(focus, QEvent::KeyPress, true);
            dlg.OnTimer(0);
        }
        EXPECT_EQ(Presented(), before + 1) << "the auto-repeat drew frames";
        expectPlain();
        send(focus, QEvent::KeyRelease, false);
        EXPECT_EQ(Presented(), before + 2);
        EXPECT_EQ(Shown(), displaced);
    }
    // The window loses the keyboard while the key is down: its release goes
    // elsewhere, and the view shows the displacement again.
    send(slider, QEvent::KeyPress, false);
    expectPlain();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dlg.GetSafeHwnd(), &deactivate);
    EXPECT_EQ(Shown(), displaced);

    EXPECT_EQ(dlg.Scene().RowsWritten(), rows) << "a rebuild";
    EXPECT_EQ(slider->value(), position);
    EXPECT_EQ(shown.Label(), label);
}

}  // namespace
}  // namespace quellix::test
