// The window menu's commands on the displaced picture, on real widgets and a
// real Mesa context: Save Picture As..., Copy Picture and New Pattern from the
// menu and their shortcuts; saved pictures against the shader's model at the
// picture's own size; seeds; the start options; failed saves; the clipboard
// as another program reads it; the real save chooser; and the same bytes from
// rendering without a window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "app/PictureCommands.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "platform/StandardFolders.h"
#include "support/BmpWriter.h"
#include "support/DialogFrames.h"
#include "support/FrameReference.h"
#include "support/GLReadback.h"
#include "support/Pictures.h"
#include "support/ReadGate.h"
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

class PictureCommands : public ::testing::Test {
protected:
    // Creates the dialog with `options`, shows it and makes it the active window.
    void Open(const WindowOptions& options = {}) {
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

    std::vector<std::uint8_t> NoiseBytes() {
        dlg.GLContext().MakeCurrent();
        return ReadTexture(dlg.Scene().NoiseTexture()).bgr;
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    TempDir files;
    TestQuellixDlg dlg;
    QWidget* window = nullptr;
};

// Runs `action`; once a popup menu is up, hands it to `inspect`, which
// chooses an entry or closes it. False when no menu opened.
bool WithPopupMenu(const std::function<void()>& action,
                   const std::function<void(QMenu&)>& inspect) {
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || opened) return;
        opened = true;
        inspect(*menu);
    });
    poll.start(10);
    action();
    // A popup opened without a modal loop of its own (sendEvent) closes here;
    // a loaded machine may take its time to show it.
    if (!opened) (void)QTest::qWaitFor([&] { return opened; }, 20000);
    return opened;
}

// Runs `action`; once a modal dialog other than a message box is up, hands it
// to `inspect`, which answers it. False when none opened.
bool WithModalDialog(const std::function<void()>& action,
                     const std::function<void(QDialog&)>& inspect) {
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || opened || !dialog->isVisible()) return;
        opened = true;
        inspect(*dialog);
    });
    poll.start(10);
    action();
    return opened;
}

TEST_F(PictureCommands, WindowMenuShowsTheCommandsAboveItsOwnEntriesAndRunsThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // What each entry shows, and what a screen reader says of it: its words,
    // without the access key's "&" or the shortcut, which it says apart.
    struct Entry {
        std::string text, name, shortcut;
        bool enabled;
        bool operator==(const Entry&) const = default;
    };
    const std::vector<Entry> expected = {
        {"&Save Picture As...", "Save Picture As...", "Ctrl+S", true},
        {"Co&py Picture", "Copy Picture", "Ctrl+C", true},
        {"&New Pattern", "New Pattern", "F5", true},
        // The first pattern of the run has none before it.
        {"P&revious Pattern", "Previous Pattern", "Shift+F5", false},
        {"Pattern S&eed...", "Pattern Seed...", "", true},
        // A toggle, off at first.
        {"&Wrap Around Edges", "Wrap Around Edges", "", true},
        {},
        {"&Close", "Close", "", true},
        {},
        {"&About Quellix...", "About Quellix...", "", true},
    };
    std::vector<Entry> shown;
    const bool opened = WithPopupMenu(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    window->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(window, &event);
        },
        [&](QMenu& menu) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&menu);
            for (int i = 0; i < static_cast<int>(menu.actions().size()); ++i) {
                QAction* action = menu.actions()[i];
                if (action->isSeparator()) {
                    shown.push_back({});
                    continue;
                }
                QAccessibleInterface* item = accessible ? accessible->child(i) : nullptr;
                shown.push_back({action->text().toStdString(),
                                 item ? item->text(QAccessible::Name).toStdString() : "",
                                 action->shortcut().toString().toStdString(), action->isEnabled()});
            }
            menu.setActiveAction(menu.actions().front());
            QTest::keyClick(&menu, Qt::Key_Return);
        });
    ASSERT_TRUE(opened);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i] == expected[i])
            << "entry " << i << ": '" << shown[i].text << "', named '" << shown[i].name
            << "', shortcut '" << shown[i].shortcut << "', " << shown[i].enabled;
    }
    // The first entry asked for a file to save to, proposing one.
    ASSERT_EQ(chooser.requests.size(), 1u);
    const FileDialogRequest& request = chooser.requests.front();
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.filter,
              "PNG picture (*.png);;JPEG picture (*.jpg *.jpeg);;WebP picture (*.webp);;"
              "TIFF picture (*.tif *.tiff);;BMP picture (*.bmp);;GIF picture (*.gif)");
    // The built-in picture is offered as PNG, in the user's pictures folder.
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_EQ(request.directory, PicturesFolder());
    EXPECT_NE(request.flags & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_EQ(request.initialName,
              "landscape-level50-seed" + std::to_string(dlg.Document().Seed()) + ".png");
}

// F5 moves forward through the run's patterns and past the last to a new
// one; Shift+F5 goes back, and at the first does nothing. The menu offers
// Previous Pattern once there is one.
TEST_F(PictureCommands, F5AndShiftF5StepThroughTheRunsPatterns) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 77}, std::nullopt}));
    auto previousOffered = [&] {
        bool enabled = false;
        EXPECT_TRUE(WithPopupMenu([&] { Press(Qt::Key_F10, Qt::ShiftModifier); },
                                  [&](QMenu& menu) {
                                      for (QAction* action : menu.actions()) {
                                          if (action->data().toUInt() == IDM_PREVIOUS_PATTERN)
                                              enabled = action->isEnabled();
                                      }
                                      QTest::keyClick(&menu, Qt::Key_Escape);
                                  }));
        return enabled;
    };
    EXPECT_FALSE(previousOffered());
    struct Step {
        Qt::KeyboardModifiers modifiers;
        std::uint32_t seed;  // shown after the key
    };
    const Step steps[] = {
        {Qt::NoModifier, 78},    {Qt::NoModifier, 79},    {Qt::ShiftModifier, 78},
        {Qt::ShiftModifier, 77}, {Qt::ShiftModifier, 77}, {Qt::NoModifier, 78},
        {Qt::NoModifier, 79},    {Qt::NoModifier, 80},
    };
    for (const Step& step : steps) {
        Press(Qt::Key_F5, step.modifiers);
        ASSERT_EQ(dlg.Document().Seed(), step.seed);
        EXPECT_EQ(NoiseBytes(), PatternOf(700, 485, 50, step.seed).bgr) << step.seed;
    }
    EXPECT_TRUE(previousOffered());
    EXPECT_TRUE(messages.texts.empty());
}

// Pattern Seed... shows the seed, selected, so that typing replaces it; the
// seed typed gives the pattern --seed gives, and the steps go on from it.
// Out of range it cannot be taken, and Escape leaves the pattern.
TEST_F(PictureCommands, PatternSeedShowsTheSeedAndATypedOneGivesThePatternSeedGives) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::uint32_t first = dlg.Document().Seed();
    const std::vector<std::uint8_t> before = NoiseBytes();
    struct Answer {
        const char* typed;
        bool accepted;  // Enter takes it
    };
    // Too large by one, then Escape; then a seed by Enter.
    for (const Answer answer : {Answer{"4294967296", false}, Answer{"4294967295", true}}) {
        SCOPED_TRACE(answer.typed);
        std::string shown;
        std::string selected;
        bool okOffered = true;
        const bool opened =
            WithModalDialog([&] { dlg.OnSysCommand(IDM_PATTERN_SEED, 0); },
                            [&](QDialog& dialog) {
                                auto* field = dialog.findChild<QLineEdit*>();
                                if (!field || !QTest::qWaitForWindowActive(&dialog))
                                    return dialog.reject();
                                // The keyboard starts in the field.
                                EXPECT_TRUE(QTest::qWaitFor(
                                    [&] { return QApplication::focusWidget() == field; }, 5000));
                                shown = field->text().toStdString();
                                selected = field->selectedText().toStdString();
                                QTest::keyClicks(field, answer.typed);
                                QTest::keyClick(field, Qt::Key_Return);
                                if (dialog.isVisible()) {
                                    okOffered = false;
                                    QTest::keyClick(field, Qt::Key_Escape);
                                }
                            });
        ASSERT_TRUE(opened);
        EXPECT_EQ(shown, std::to_string(first));
        EXPECT_EQ(selected, shown);
        EXPECT_EQ(okOffered, answer.accepted);
        if (!answer.accepted) {
            EXPECT_EQ(dlg.Document().Seed(), first);
            EXPECT_EQ(NoiseBytes(), before);
        }
    }
    EXPECT_EQ(dlg.Document().Seed(), 4294967295u);
    EXPECT_EQ(NoiseBytes(), PatternOf(700, 485, 50, 4294967295u).bgr);
    EXPECT_EQ(dlg.ProposedFileName(), "landscape-level50-seed4294967295.png");
    // Back to the clock's pattern, and forward to the typed one again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Press(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(dlg.Document().Seed(), first);
    EXPECT_EQ(NoiseBytes(), before);
    Press(Qt::Key_F5);
    EXPECT_EQ(dlg.Document().Seed(), 4294967295u);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PictureCommands, ShortcutsRunTheCommandsAndOpenTheWindowMenu) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 77}, std::nullopt}));

    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_FALSE(chooser.requests.front().open);

    const std::vector<std::uint8_t> before = NoiseBytes();
    Press(Qt::Key_F5);
    EXPECT_EQ(dlg.Document().Seed(), 78u);
    EXPECT_NE(NoiseBytes(), before);

    QGuiApplication::clipboard()->clear();
    Press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(dlg.WaitForExports());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(700, 485));

    // Shift+F10, where keyboards have no Menu key. (The Menu key itself comes
    // from the window system as a context-menu request: the end-to-end test
    // presses both for real.)
    int entries = 0;
    EXPECT_TRUE(WithPopupMenu([&] { Press(Qt::Key_F10, Qt::ShiftModifier); },
                              [&](QMenu& menu) {
                                  entries = static_cast<int>(menu.actions().size());
                                  QTest::keyClick(&menu, Qt::Key_Escape);
                              }));
    EXPECT_EQ(entries, 10);
    EXPECT_TRUE(messages.texts.empty());
}

// Opened from the keyboard, the window menu starts on its first entry, so
// that Return runs it at once.
TEST_F(PictureCommands, TheMenuOpenedFromTheKeyboardStartsOnItsFirstEntry) {
    ASSERT_NO_FATAL_FAILURE(Open());
    chooser.Cancel();
    std::string active;
    EXPECT_TRUE(WithPopupMenu([&] { Press(Qt::Key_F10, Qt::ShiftModifier); },
                              [&](QMenu& menu) {
                                  if (menu.activeAction())
                                      active = menu.activeAction()->text().toStdString();
                                  QTest::keyClick(&menu, Qt::Key_Return);
                              }));
    EXPECT_EQ(active, "&Save Picture As...");
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_FALSE(chooser.requests.front().open);
}

// The keys of other desktop programs: Ctrl+O opens, Ctrl+W and Ctrl+Q close.
TEST_F(PictureCommands, CtrlOOpensAPictureAndCtrlWAndCtrlQCloseTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    chooser.Cancel();
    Press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_TRUE(chooser.requests.front().open);
    EXPECT_EQ(chooser.requests.front().initialName, "*.bmp");

    for (const Qt::Key key : {Qt::Key_W, Qt::Key_Q}) {
        TestQuellixDlg other;
        ASSERT_TRUE(other.Create());
        other.ShowWindow();
        QWidget* otherWindow = other.GetSafeHwnd();
        otherWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(otherWindow));
        QTest::keyClick(otherWindow, key, Qt::ControlModifier);
        EXPECT_FALSE(otherWindow->isVisible()) << QKeySequence(key).toString().toStdString();
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PictureCommands, SavedPicturesAreTheDisplacedPictureAtItsOwnSizeAndTheBmpLoadsBack) {
    const auto file = SmoothFile(150, 90);
    // No tick has drawn yet: the view's first frame would map a corner
    // differently, the saved picture must not.
    ASSERT_NO_FATAL_FAILURE(Open({{60, 42}, files.Write("picture.bmp", file)}));
    chooser.Choose(files.path() / "out.png");
    chooser.Choose(files.path() / "out.bmp");
    Press(Qt::Key_S, Qt::ControlModifier);
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(dlg.WaitForExports());
    EXPECT_TRUE(messages.texts.empty());

    const QImage png = ImageFile(files.path() / "out.png");
    const QImage bmp = ImageFile(files.path() / "out.bmp");
    ASSERT_EQ(png.size(), QSize(150, 90));
    EXPECT_EQ(png, bmp);
    const QImage model =
        ReferenceFrame(PictureOf(file), PatternOf(150, 90, 60, 42), 150, 90, EdgeMode::kClamp);
    const FrameDifference diff = CompareFrames(png, model, kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare)
        << "mean " << diff.meanAbs << " max " << diff.maxAbs;

    // The program's own reader takes the BMP back with exactly the rows drawn.
    const std::optional<Picture> drawn = dlg.RenderPicture();
    ASSERT_TRUE(drawn);
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    ASSERT_TRUE(LoadBmpFile(files.path() / "out.bmp", width, height, pixels));
    ASSERT_EQ(width, 150);
    ASSERT_EQ(height, 90);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.get(), pixels.get() + drawn->Bytes()),
              std::vector<std::uint8_t>(drawn->rows.get(), drawn->rows.get() + drawn->Bytes()));
    EXPECT_EQ(ImageOf(*drawn), png);
}

// Wrap Around Edges is a toggle in the window menu, off at first: lookups
// past an edge take the edge pixel. Chosen, the view shows the picture
// wrapped at once and Save writes it so; chosen again, both go back. The
// smooth picture is dark at its left and bottom and light at its right and
// top, so that the opposite side shows wherever it reaches an edge.
TEST_F(PictureCommands, WrapAroundEdgesTogglesTheViewAndWhatSaveWrites) {
    const auto file = SmoothFile(150, 90);
    ASSERT_NO_FATAL_FAILURE(Open({{100, 42}, files.Write("picture.bmp", file)}));
    // Whether the menu shows the entry as a toggle, and checked; chosen when
    // `choose`.
    auto entry = [&](bool choose) {
        std::optional<std::pair<bool, bool>> state;
        WithPopupMenu([&] { Press(Qt::Key_F10, Qt::ShiftModifier); },
                      [&](QMenu& menu) {
                          for (QAction* action : menu.actions()) {
                              if (action->text() != commands::kWrapEdgesItem) continue;
                              state = {action->isCheckable(), action->isChecked()};
                              if (choose) {
                                  menu.setActiveAction(action);
                                  QTest::keyClick(&menu, Qt::Key_Return);
                                  return;
                              }
                          }
                          QTest::keyClick(&menu, Qt::Key_Escape);
                      });
        return state;
    };
    auto save = [&](const char* name) {
        chooser.Choose(files.path() / name);
        Press(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(dlg.WaitForExports());
        return ImageFile(files.path() / name);
    };
    auto fromModel = [&](const QImage& frame) {
        return CompareFrames(frame, ExpectedFrame(dlg, PictureOf(file)), kChannelTolerance)
            .fractionOver;
    };

    const QImage clamped = DrawFrame(dlg);
    EXPECT_LE(fromModel(clamped), kOutlierShare);
    EXPECT_EQ(entry(false), std::pair(true, false));
    const QImage savedClamped = save("clamped.bmp");

    const std::uint64_t presented = dlg.GLContext().FramesPresented();
    EXPECT_EQ(entry(true), std::pair(true, false));
    ASSERT_EQ(dlg.Document().Edges(), EdgeMode::kWrap);
    // Shown at once, not at the next tick.
    EXPECT_GT(dlg.GLContext().FramesPresented(), presented);
    const QImage wrapped = dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(wrapped, clamped);
    EXPECT_LE(fromModel(wrapped), kOutlierShare);
    EXPECT_EQ(entry(false), std::pair(true, true));
    const QImage savedWrapped = save("wrapped.bmp");

    EXPECT_EQ(entry(true), std::pair(true, true));
    EXPECT_EQ(dlg.Document().Edges(), EdgeMode::kClamp);
    EXPECT_EQ(dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32), clamped);
    EXPECT_TRUE(messages.texts.empty());

    // Each saved picture is its own mode's, and far from the other's.
    const TextureImage pattern = PatternOf(150, 90, 100, 42);
    for (const auto& [saved, edges] :
         {std::pair{savedClamped, EdgeMode::kClamp}, std::pair{savedWrapped, EdgeMode::kWrap}}) {
        SCOPED_TRACE(std::string(EdgeModeKeyword(edges)));
        const EdgeMode other = edges == EdgeMode::kWrap ? EdgeMode::kClamp : EdgeMode::kWrap;
        ASSERT_EQ(saved.size(), QSize(150, 90));
        EXPECT_LE(CompareFrames(saved, ReferenceFrame(PictureOf(file), pattern, 150, 90, edges),
                                kChannelTolerance)
                      .fractionOver,
                  kOutlierShare);
        EXPECT_GT(CompareFrames(saved, ReferenceFrame(PictureOf(file), pattern, 150, 90, other),
                                kChannelTolerance)
                      .fractionOver,
                  kOutlierShare);
    }
}

TEST_F(PictureCommands, ASaveDuringALongRebuildSavesTheSlidersLevel) {
    const auto file = SmoothFile(150, 1000);
    ASSERT_NO_FATAL_FAILURE(Open({{60, 42}, files.Write("tall.bmp", file)}));
    // A rebuild from the event loop, one band of rows a turn, as a huge picture's goes.
    dlg.RebuildFromTheEventLoop();
    dlg.SetRebuildTurn({});
    dlg.Slider().SetPos(90);
    dlg.OnHScroll(SB_THUMBTRACK, 90, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(dlg.Scene().IsRebuildPending()) << "the rebuild ended in one turn";

    // Rendered at the slider's level though the view's rows are not all there yet.
    const std::optional<Picture> drawn = dlg.RenderPicture();
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(dlg.Scene().IsRebuildPending());
    // Exactly what the settled texture gives, and what the model says of level 90.
    dlg.FinishPendingRebuild();
    const std::optional<Picture> settled = dlg.RenderPicture();
    ASSERT_TRUE(settled);
    EXPECT_EQ(ImageOf(*drawn), ImageOf(*settled));
    const QImage model =
        ReferenceFrame(PictureOf(file), PatternOf(150, 1000, 90, 42), 150, 1000, EdgeMode::kClamp);
    const FrameDifference diff = CompareFrames(ImageOf(*drawn), model, kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare)
        << "mean " << diff.meanAbs << " max " << diff.maxAbs;
}

TEST_F(PictureCommands, ASeededSessionDrawsEveryPatternFromItsSeed) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 1234}, std::nullopt}));
    EXPECT_EQ(NoiseBytes(), PatternOf(700, 485, 50, 1234).bgr);
    EXPECT_EQ(dlg.ProposedFileName(), "landscape-level50-seed1234.png");

    Press(Qt::Key_F5);
    EXPECT_EQ(NoiseBytes(), PatternOf(700, 485, 50, 1235).bgr);

    // A loaded picture gets its pattern from the current seed.
    chooser.Choose(files.Write("photo one.bmp", SmoothFile(120, 80)));
    Press(Qt::Key_Return);
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_EQ(NoiseBytes(), PatternOf(120, 80, 50, 1235).bgr);
    // A picture read from a file is proposed in its own kind.
    EXPECT_EQ(dlg.ProposedFileName(), "photo one-level50-seed1235.bmp");

    dlg.Slider().SetPos(30);
    dlg.OnHScroll(SB_THUMBTRACK, 30, nullptr);
    dlg.FinishPendingRebuild();
    EXPECT_EQ(NoiseBytes(), PatternOf(120, 80, 30, 1235).bgr);
    EXPECT_EQ(dlg.ProposedFileName(), "photo one-level30-seed1235.bmp");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PictureCommands, WithoutASeedEveryNewPatternHasANewSeed) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::vector<std::uint8_t>> patterns = {NoiseBytes()};
    std::set<std::uint32_t> seeds = {dlg.Document().Seed()};
    // Faster than a second: each still gets a seed of its own.
    for (int i = 0; i < 3; ++i) {
        Press(Qt::Key_F5);
        seeds.insert(dlg.Document().Seed());
        patterns.push_back(NoiseBytes());
        EXPECT_EQ(patterns.back(), PatternOf(700, 485, 50, dlg.Document().Seed()).bgr);
    }
    EXPECT_EQ(seeds.size(), 4u);
    for (std::size_t i = 1; i < patterns.size(); ++i) EXPECT_NE(patterns[i], patterns[i - 1]);
}

TEST_F(PictureCommands, StartsAtTheGivenLevelOnTheGivenFile) {
    const auto file = SmoothFile(120, 80);
    ASSERT_NO_FATAL_FAILURE(Open({{30, 9}, files.Write("start.bmp", file)}));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Slider().GetPos(), 30);
    EXPECT_EQ(dlg.GetDlgItem(IDC_NOISE_LABEL)->GetWindowText(), "Noise: 30");
    EXPECT_EQ(dlg.Document().Width(), 120);
    EXPECT_EQ(NoiseBytes(), PatternOf(120, 80, 30, 9).bgr);
    const FrameDifference diff = DifferenceFromModel(dlg, PictureOf(file));
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

TEST_F(PictureCommands, ARefusedStartFileShowsItsMessageAndTheBuiltInPicture) {
    ASSERT_NO_FATAL_FAILURE(
        Open({{50, std::nullopt}, files.Write("eight.bmp", BmpWriter(4, 4).BitCount(8).File())}));
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Onlys supports 24 bit BMPs"});
    EXPECT_EQ(dlg.Document().Width(), 700);
    EXPECT_EQ(dlg.Document().Height(), 485);
    const FrameDifference diff = DifferenceFromModel(dlg, BuiltInPicture());
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
    EXPECT_EQ(dlg.ProposedFileName().rfind("landscape-", 0), 0u);
}

TEST_F(PictureCommands, AFailedSaveSaysWhyAndLeavesNoFileAndTheTargetAsItWas) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    files.Write("plain.txt", old);
    files.Write("old.png", old);
    // A folder whose name asks for a PNG (a name without a kind would get one added).
    std::filesystem::create_directory(files.path() / "folder.png");
    files.Write("folder.png/inside.txt", old);
    std::filesystem::create_directory(files.path() / "locked");

    struct Case {
        const char* name;
        std::filesystem::path target;
        std::filesystem::path unwritable;  // empty: none
    };
    const Case cases[] = {
        {"parent is a regular file", files.path() / "plain.txt" / "out.png", {}},
        {"a directory in the way", files.path() / "folder.png", {}},
        {"existing read-only target", files.path() / "old.png", files.path() / "old.png"},
        {"unwritable directory", files.path() / "locked" / "out.png", files.path() / "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        const auto before = Listing(files.path());
        std::optional<Unwritable> locked;
        if (!c.unwritable.empty()) locked.emplace(c.unwritable);
        chooser.Choose(c.target);
        Press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(dlg.WaitForExports());
        locked.reset();
        ASSERT_EQ(messages.texts.size(), 1u);
        const std::string prefix = std::string(commands::kNotSaved) + c.target.string() + ": ";
        EXPECT_EQ(messages.texts[0].rfind(prefix, 0), 0u) << messages.texts[0];
        EXPECT_GT(messages.texts[0].size(), prefix.size()) << "no reason given";
        EXPECT_EQ(Listing(files.path()), before);
        EXPECT_EQ(Listing(files.path() / "folder.png"), std::set<std::string>{"inside.txt"});
        EXPECT_TRUE(Listing(files.path() / "locked").empty());
        EXPECT_EQ(FileBytes(files.path() / "old.png"), old);
        EXPECT_EQ(FileBytes(files.path() / "plain.txt"), old);
    }
}

TEST_F(PictureCommands, CopyPutsThePictureOnTheClipboardForOtherPrograms) {
    ASSERT_NO_FATAL_FAILURE(Open({{70, 5}, files.Write("copy.bmp", SmoothFile(150, 90))}));
    Press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(dlg.WaitForExports());
    EXPECT_TRUE(messages.texts.empty());

    // Another program asks the X server for it while this one serves it.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(xclip.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(xclip.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    const QImage pasted = QImage::fromData(xclip.readAllStandardOutput(), "PNG")
                              .convertToFormat(QImage::Format_RGB32);
    const std::optional<Picture> drawn = dlg.RenderPicture();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(pasted, ImageOf(*drawn));
}

// A save that takes longer than half a second shows its progress; Cancel
// leaves no file and says nothing; the window answers meanwhile.
TEST_F(PictureCommands, ALongSaveShowsItsProgressAndCancelLeavesNoFile) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 3}, files.Write("big.bmp", SmoothFile(1200, 900))}));
    WriteGate gate;
    chooser.Choose(files.path() / "saved.png");
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(dlg.ExportPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, 20000));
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
    EXPECT_EQ(progress->windowTitle(), "Saving saved.png");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr)
        << "the progress window blocks the window";
    QTest::keyClick(progress, Qt::Key_Escape);
    EXPECT_FALSE(dlg.ExportPending());
    gate.Open();
    // The abandoned save ends on its own: its hidden file beside the target
    // goes, and no other takes its place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Listing(files.path()) == std::set<std::string>{"big.bmp"}; }, 20000));
    EXPECT_TRUE(messages.texts.empty());
}

// What is saved is what the proposed name says: a picture that arrives while
// the chooser is up does not take the place of the one the name describes.
TEST_F(PictureCommands, ASaveHoldsThePictureLevelAndSeedItsNameSays) {
    ASSERT_NO_FATAL_FAILURE(Open({{50, 7}, std::nullopt}));
    ReadGate reads{"slow"};
    chooser.Choose(files.Write("slow.bmp", SmoothFile(400, 300)));
    Press(Qt::Key_Return);
    ASSERT_TRUE(dlg.LoadPending());
    chooser.whileOpen = [&] {
        reads.Open();
        ASSERT_TRUE(dlg.WaitForLoad());
        ASSERT_EQ(dlg.Document().Width(), 400);
    };
    chooser.Choose(files.path() / "out.png");
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(dlg.WaitForExports());
    ASSERT_EQ(chooser.requests.back().initialName, "landscape-level50-seed7.png");
    const QImage saved = ImageFile(files.path() / "out.png");
    EXPECT_EQ(saved.size(), QSize(700, 485));
    EXPECT_TRUE(messages.texts.empty());
}

// The real chooser, not the seam: both formats offered, the name proposed,
// and a question before an existing file is replaced.
TEST(SaveChooser, ProposesTheNameOffersBothFormatsAndAsksBeforeReplacing) {
    MessageRecorder messages;
    TempDir files;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    files.Write("existing.png", old);
    TestQuellixDlg dlg;
    dlg.SetStartOptions({{50, 3}, std::nullopt});
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow();

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        QStringList filters;
        QString proposed;
        bool asked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                if (filters.isEmpty()) {
                    filters = chooser->nameFilters();
                    proposed = QFileInfo(chooser->selectedFiles().value(0)).fileName();
                    // Put over the proposed name, as a user pastes a path.
                    if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) {
                        name->setText(
                            QString::fromStdString((files.path() / "existing.png").string()));
                    }
                    QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
                } else if (asked) {
                    chooser->reject();
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (asked) return;
                asked = box->text().contains("already exists");
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            }
        });
        poll.start(20);
        dlg.OnSysCommand(IDM_SAVE_PICTURE, 0);
        poll.stop();
        ASSERT_TRUE(dlg.WaitForExports());
        EXPECT_EQ(filters, (QStringList{"PNG picture (*.png)", "JPEG picture (*.jpg *.jpeg)",
                                        "WebP picture (*.webp)", "TIFF picture (*.tif *.tiff)",
                                        "BMP picture (*.bmp)", "GIF picture (*.gif)"}));
        EXPECT_EQ(proposed, "landscape-level50-seed3.png");
        EXPECT_TRUE(asked);
        EXPECT_TRUE(messages.texts.empty());
        EXPECT_EQ(Listing(files.path()), std::set<std::string>{"existing.png"});
        const QImage saved = ImageFile(files.path() / "existing.png");
        if (replace) {
            EXPECT_EQ(saved.size(), QSize(700, 485));
        } else {
            EXPECT_EQ(FileBytes(files.path() / "existing.png"), old);
        }
    }
}

// Rendering without a window writes the very bytes Save Picture As... does,
// with lookups past the edges clamped and, from the menu or --edges, wrapped.
TEST_F(PictureCommands, RenderingWithoutAWindowWritesTheSameBytesAsSave) {
    const auto picture = files.Write("same.bmp", SmoothFile(130, 70));
    ASSERT_NO_FATAL_FAILURE(Open({{40, 99}, picture}));
    for (const char* name : {"saved.png", "saved.bmp", "wrapped.png", "wrapped.bmp"}) {
        SCOPED_TRACE(name);
        const bool wrap = std::string(name).starts_with("wrapped");
        if (wrap != (dlg.Document().Edges() == EdgeMode::kWrap)) {
            dlg.OnSysCommand(IDM_WRAP_EDGES, 0);
        }
        chooser.Choose(files.path() / name);
        Press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(dlg.WaitForExports());
        const std::filesystem::path rendered = files.path() / (std::string("rendered-") + name);
        QProcess batch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        batch.setProcessEnvironment(environment);
        batch.start(
            QUELLIX_BINARY,
            {"--output", QString::fromStdString(rendered.string()), "--level", "40", "--seed", "99",
             "--edges", wrap ? "wrap" : "clamp", QString::fromStdString(picture.string())});
        ASSERT_TRUE(batch.waitForFinished(60000));
        ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        const auto saved = FileBytes(files.path() / name);
        EXPECT_FALSE(saved.empty());
        EXPECT_EQ(FileBytes(rendered), saved);
    }
    // The edges made a difference.
    EXPECT_NE(ImageFile(files.path() / "saved.bmp"), ImageFile(files.path() / "wrapped.bmp"));
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace quellix::test
