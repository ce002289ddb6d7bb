// Motion in the window, on real widgets and a real Mesa context: Play
// Patterns steps one seed after another from the one shown, leaves the
// history but for the pattern it stops on, which Save Picture As... then
// writes; the slider and the pattern commands while it plays; a picture too
// slow for the pace said once; and Save Animation..., its dialog answered
// from the keyboard, writing the bytes the command line writes, or nothing
// when cancelled.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "app/PictureCommands.h"
#include "app/resource.h"
#include "support/BmpWriter.h"
#include "support/GLReadback.h"
#include "support/ModalWidgets.h"
#include "support/SavedPictures.h"
#include "support/Seams.h"
#include "support/TestQuellixDlg.h"
#include "support/WriteStub.h"

namespace quellix::test {
namespace {

namespace commands = quellix::picture_commands;

std::vector<std::uint8_t> SmoothFile(int width, int height) {
    return BmpWriter(width, height).Rows(SmoothRows(width, height)).File();
}

// The file the program writes without a window from `arguments`.
std::vector<std::uint8_t> Rendered(const QStringList& arguments,
                                   const std::filesystem::path& output) {
    QProcess batch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    batch.setProcessEnvironment(environment);
    batch.start(QUELLIX_BINARY,
                QStringList{"--output", QString::fromStdString(output.string())} + arguments);
    EXPECT_TRUE(batch.waitForFinished(120000));
    EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    return FileBytes(output);
}

class PlayPatterns : public ::testing::Test {
protected:
    void Open(const WindowOptions& options) {
        dlg.SetStartOptions(options);
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(dlg.WaitForLoad());
        dlg.ShowWindow();
        window = dlg.GetSafeHwnd();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, key, modifiers);
    }

    // Runs the event loop until the pattern shown is `seed` or later
    // (counted from `first`); false if it never comes.
    bool PlayUntil(std::uint32_t first, std::uint32_t seed) {
        return QTest::qWaitFor([&] { return dlg.Document().Seed() - first >= seed - first; },
                               30000);
    }

    std::vector<std::uint8_t> NoiseBytes() {
        dlg.GLContext().MakeCurrent();
        return ReadTexture(dlg.Scene().NoiseTexture()).bgr;
    }

    // Whether the window menu shows Play Patterns checked.
    bool PlayChecked() {
        bool checked = false;
        EXPECT_TRUE(WithPopupMenu([&] { Press(Qt::Key_F10, Qt::ShiftModifier); },
                                  [&](QMenu& menu) {
                                      for (QAction* action : menu.actions()) {
                                          if (action->data().toUInt() == IDM_PLAY_PATTERNS) {
                                              EXPECT_TRUE(action->isCheckable());
                                              checked = action->isChecked();
                                          }
                                      }
                                      QTest::keyClick(&menu, Qt::Key_Escape);
                                  }));
        return checked;
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    TempDir files;
    TestQuellixDlg dlg;
    QWidget* window = nullptr;
};

// Ctrl+P shows seed S + 1, S + 2, ... from the one shown, each the pattern
// that seed gives, and none joins the history; Ctrl+P again stops on the one
// shown, which stays, joins the history as its current pattern, and is what
// Save Picture As... writes.
TEST_F(PlayPatterns, ShowsOneSeedAfterAnotherAndStopsOnTheOneShownWhichSaveWrites) {
    const auto picture = files.Write("played.bmp", SmoothFile(130, 70));
    ASSERT_NO_FATAL_FAILURE(Open({{50, 500}, picture, 60}));
    EXPECT_FALSE(PlayChecked());
    Press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(dlg.IsPlaying());
    std::vector<std::uint32_t> seen = {500};
    while (seen.back() < 506) {
        ASSERT_TRUE(PlayUntil(500, seen.back() + 1)) << "stuck at " << seen.back();
        const std::uint32_t seed = dlg.Document().Seed();
        seen.push_back(seed);
        // The view holds the pattern of the seed shown, never another.
        EXPECT_EQ(NoiseBytes(), PatternOf(130, 70, 50, seed).bgr) << seed;
        EXPECT_FALSE(dlg.Document().HasPreviousPattern()) << "a played pattern joined the history";
    }
    EXPECT_TRUE(PlayChecked());
    ASSERT_TRUE(dlg.IsPlaying()) << "the menu stopped the play";

    Press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(dlg.IsPlaying());
    const std::uint32_t stopped = dlg.Document().Seed();
    EXPECT_GE(stopped, 506u);
    QTest::qWait(200);
    EXPECT_EQ(dlg.Document().Seed(), stopped) << "patterns went on after the stop";
    EXPECT_EQ(NoiseBytes(), PatternOf(130, 70, 50, stopped).bgr);
    EXPECT_FALSE(PlayChecked());

    chooser.Choose(files.path() / "kept.png");
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(dlg.WaitForExports());
    EXPECT_EQ(chooser.requests.back().initialName,
              "played-level50-seed" + std::to_string(stopped) + ".bmp");
    EXPECT_EQ(FileBytes(files.path() / "kept.png"),
              Rendered({"--level", "50", "--seed", QString::number(stopped),
                        QString::fromStdString(picture.string())},
                       files.path() / "still.png"));

    // The history: the seed before the play, and the one kept after it.
    Press(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(dlg.Document().Seed(), 500u);
    EXPECT_FALSE(dlg.Document().HasPreviousPattern());
    Press(Qt::Key_F5);
    EXPECT_EQ(dlg.Document().Seed(), stopped);
    for (const std::string& text : messages.texts) EXPECT_EQ(text, commands::PlaysSlower(60));
}

// The slider moves the level while the patterns play, on a picture rebuilt
// at once and on one rebuilt from the event loop; New Pattern stops the play
// and steps on from the pattern shown, Escape stops it and the window stays.
TEST_F(PlayPatterns, TheSliderMovesTheLevelWhilePlayingAndThePatternCommandsStopIt) {
    for (const bool fromTheEventLoop : {false, true}) {
        SCOPED_TRACE(fromTheEventLoop ? "rebuilt from the event loop" : "rebuilt at once");
        TestQuellixDlg dialog;
        dialog.SetStartOptions({{50, 10}, std::nullopt, 60});
        ASSERT_TRUE(dialog.Create());
        if (fromTheEventLoop) dialog.RebuildFromTheEventLoop();
        dialog.ShowWindow();
        QWidget* shown = dialog.GetSafeHwnd();
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        auto seed = [&] { return dialog.Document().Seed(); };
        QTest::keyClick(shown, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seed() >= 12; }, 30000));
        auto* slider = shown->findChild<QSlider*>();
        ASSERT_NE(slider, nullptr);
        for (int i = 0; i < 5; ++i) QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(dialog.Level(), 55);
        const std::uint32_t moved = seed();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seed() >= moved + 2; }, 30000));
        EXPECT_TRUE(dialog.IsPlaying());

        QTest::keyClick(shown, Qt::Key_F5);
        EXPECT_FALSE(dialog.IsPlaying());
        const std::uint32_t stepped = seed();
        QTest::qWait(100);
        EXPECT_EQ(seed(), stepped);
        dialog.GLContext().MakeCurrent();
        EXPECT_EQ(ReadTexture(dialog.Scene().NoiseTexture()).bgr,
                  PatternOf(700, 485, 55, stepped).bgr);
        // One step back is the pattern the play stopped on.
        QTest::keyClick(shown, Qt::Key_F5, Qt::ShiftModifier);
        EXPECT_EQ(seed(), stepped - 1);

        QTest::keyClick(shown, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(dialog.IsPlaying());
        QTest::keyClick(shown, Qt::Key_Escape);
        EXPECT_FALSE(dialog.IsPlaying());
        EXPECT_TRUE(shown->isVisible()) << "Escape closed the window instead of stopping the play";
    }
    // A machine that cannot put 60 frames a second on the screen says so,
    // and nothing else.
    for (const std::string& text : messages.texts) EXPECT_EQ(text, commands::PlaysSlower(60));
}

// Patterns that take longer to reach the screen than the pace allows are
// shown as fast as they come, and the user is told so once for the picture.
TEST_F(PlayPatterns, APictureTooSlowForThePaceIsSaidOnceAndPlaysOn) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 70}, std::nullopt, 10}));
    // No pattern is drawn within a microsecond.
    dlg.SetPlayPeriod(std::chrono::microseconds(1));
    for (int play = 0; play < 2; ++play) {
        const std::uint32_t first = dlg.Document().Seed();
        Press(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(PlayUntil(first, first + 8));
        Press(Qt::Key_P, Qt::ControlModifier);
        EXPECT_FALSE(dlg.IsPlaying());
    }
    EXPECT_EQ(messages.texts, std::vector<std::string>{commands::PlaysSlower(10)});
}

class SaveAnimation : public PlayPatterns {};

// Save Animation... asks for the frames and their speed in one dialog, from
// the keyboard, then for a file among the kinds that hold animations, and
// writes the bytes --output with --frames writes from the same picture,
// level and seed; it offers the last answers next time.
TEST_F(SaveAnimation, WritesWhatTheCommandLineWritesForTheSamePictureLevelAndSeed) {
    const auto picture = files.Write("same.bmp", SmoothFile(130, 70));
    ASSERT_NO_FATAL_FAILURE(Open({{40, 99}, picture, 12}));
    struct Case {
        const char* frames;
        const char* speed;
        const char* chosen;
        int filter;
        const char* written;  // the name the file gets
        int shownFrames, shownSpeed;
    };
    const Case cases[] = {
        {"4", "25", "a.webp", 1, "a.webp", 30, 12},
        {"3", "7", "b.PNG", 1, "b.PNG", 4, 25},
        // A name of no kind that holds an animation gets the filter's.
        {"5", "60", "c", 3, "c.gif", 3, 7},
        {"2", "10", "d.jpg", 2, "d.jpg.png", 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Shortcuts go to the active window: the last dialog's may still be.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        chooser.Choose(files.path() / c.chosen, c.filter);
        const std::size_t asked = chooser.requests.size();
        std::vector<std::string> labels;
        std::vector<int> shown;
        const bool opened = WithModalDialog(
            [&] { Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); },
            [&](QDialog& dialog) {
                const auto boxes = dialog.findChildren<QSpinBox*>();
                if (boxes.size() != 2 || !QTest::qWaitForWindowActive(&dialog)) {
                    return dialog.reject();
                }
                EXPECT_EQ(dialog.windowTitle().toStdString(), commands::kAnimationTitle);
                for (QLabel* label : dialog.findChildren<QLabel*>()) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                    labels.push_back(label->text().toStdString());
                }
                for (QSpinBox* box : boxes) shown.push_back(box->value());
                // The keyboard starts in the first field, its number selected.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return boxes[0]->hasFocus() ||
                               boxes[0]->isAncestorOf(QApplication::focusWidget());
                    },
                    5000));
                QWidget* field = QApplication::focusWidget();
                QTest::keyClicks(field, c.frames);
                QTest::keyClick(field, Qt::Key_Tab);
                field = QApplication::focusWidget();
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(field, c.speed);
                QTest::keyClick(field, Qt::Key_Return);
            });
        ASSERT_TRUE(opened);
        EXPECT_EQ(labels, (std::vector<std::string>{commands::kAnimationFramesLabel,
                                                    commands::kAnimationSpeedLabel}));
        EXPECT_EQ(shown, (std::vector<int>{c.shownFrames, c.shownSpeed}));
        ASSERT_EQ(chooser.requests.size(), asked + 1);
        const FileDialogRequest& request = chooser.requests.back();
        EXPECT_FALSE(request.open);
        EXPECT_EQ(request.filter, commands::kAnimationFilter);
        EXPECT_EQ(request.filterIndex, 1);
        EXPECT_NE(request.flags & OFN_OVERWRITEPROMPT, 0u);
        EXPECT_EQ(request.initialName,
                  std::string("same-level40-seed99-frames") + c.frames + ".webp");
        ASSERT_TRUE(dlg.WaitForExports());
        const std::filesystem::path written = files.path() / c.written;
        const std::string extension = written.extension().string();
        EXPECT_EQ(FileBytes(written),
                  Rendered({"--frames", c.frames, "--fps", c.speed, "--level", "40", "--seed", "99",
                            QString::fromStdString(picture.string())},
                           files.path() / ("rendered" + extension)));
    }
    // Escape in its dialog asks for no file.
    const std::size_t asked = chooser.requests.size();
    EXPECT_TRUE(WithModalDialog([&] { dlg.OnSysCommand(IDM_SAVE_ANIMATION, 0); },
                                [&](QDialog& dialog) { dialog.reject(); }));
    EXPECT_EQ(chooser.requests.size(), asked);
    EXPECT_TRUE(messages.texts.empty());
}

// An animation that takes longer than half a second shows its progress;
// Cancel leaves no file and says nothing.
TEST_F(SaveAnimation, ALongSaveShowsItsProgressAndCancelLeavesNoFile) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 3}, files.Write("big.bmp", SmoothFile(600, 400)), 10}));
    WriteGate gate;
    chooser.Choose(files.path() / "long.gif");
    ASSERT_TRUE(WithModalDialog([&] { dlg.OnSysCommand(IDM_SAVE_ANIMATION, 0); },
                                [&](QDialog& dialog) { dialog.accept(); }));
    ASSERT_TRUE(dlg.ExportPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, 60000));
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QProgressDialog*>(top); found && found->isVisible())
                    progress = found;
            }
            return progress != nullptr;
        },
        20000));
    EXPECT_EQ(progress->windowTitle(), "Saving long.gif");
    QTest::keyClick(progress, Qt::Key_Escape);
    EXPECT_FALSE(dlg.ExportPending());
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Listing(files.path()) == std::set<std::string>{"big.bmp"}; }, 60000));
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace quellix::test
