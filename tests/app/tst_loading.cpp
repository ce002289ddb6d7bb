// Load BMP while the file takes its time: real widgets and a real Mesa
// context, with reads that wait at a gate the test opens (the read seam), or
// never return. The window keeps painting and answering, a progress window
// offers Cancel after half a second, Escape cancels the work under way
// before it closes anything, a newer choice takes the place of the waiting
// one, and neither Cancel nor Escape waits for the read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

#include "app/resource.h"
#include "image/ByteSource.h"
#include "platform/ProgressWindow.h"
#include "support/BmpWriter.h"
#include "support/ReadGate.h"
#include "support/SavedPictures.h"
#include "support/Seams.h"
#include "support/ShownDialog.h"
#include "support/TestQuellixDlg.h"
#include "support/ViewState.h"
#include "support/WriteStub.h"

namespace quellix::test {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.Show());
        // 1024 x 1024: 3 MiB of rows, read in pieces.
        slowPath = files.Write("slow.bmp", BmpWriter(1024, 1024).File());
        goodPath = files.Write("good.bmp", BmpWriter(120, 80).File());
    }

    // The progress window while it is up, else null.
    QProgressDialog* Progress() {
        if (!dlg.Load() || !dlg.Load()->Progress()) return nullptr;
        return dlg.Load()->Progress()->Window();
    }

    void StartSlowLoad() {
        chooser.Choose(slowPath);
        dlg.OnBnClickedOk();
        ASSERT_TRUE(dlg.LoadPending());
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    ReadGate gate{"slow"};
    ShownDialog shown;
    TestQuellixDlg& dlg = shown.Dlg();
    TempDir files;
    std::filesystem::path slowPath;
    std::filesystem::path goodPath;
};

TEST_F(Loading, ASlowReadShowsItsProgressAndCancelLeavesEverythingAsItWas) {
    const ViewState before = ViewState::Of(dlg);
    // The first mebibyte of rows arrives, then the file system stalls.
    gate.Allow(static_cast<int>((std::size_t{1} << 20) / ByteSource::kPieceBytes));
    StartSlowLoad();
    EXPECT_EQ(Progress(), nullptr) << "shown before the read had taken any time";

    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress() != nullptr; }, 5000));
    const QPointer<QProgressDialog> progress = Progress();
    EXPECT_TRUE(progress->isVisible());
    // The rest of the dialog stays usable: the progress window blocks nothing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(progress->windowTitle().toStdString(), "Opening slow.bmp");
    EXPECT_EQ(progress->labelText().toStdString(), "Reading slow.bmp: 1.0 of 3.1 MB");
    EXPECT_EQ(progress->value(), 1000 * (1 << 20) / (3 * 1024 * 1024));

    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return progress.isNull() || !progress->isVisible(); }, 20000));

    // The stalled read ends later; nothing of it is taken.
    gate.Open();
    ASSERT_TRUE(gate.WaitUntilTheReadsHaveEnded());
    QApplication::processEvents();  // what the ended read queued
    EXPECT_TRUE(messages.texts.empty());
    ViewState::Of(dlg).ExpectSame(before);
}

TEST_F(Loading, EscapeInTheProgressWindowCancelsTheLoadNotTheProgram) {
    const ViewState before = ViewState::Of(dlg);
    StartSlowLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress() != nullptr; }, 5000));
    QTest::keyClick(Progress(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_TRUE(dlg.GetSafeHwnd()->isVisible());
    gate.Open();
    ASSERT_TRUE(gate.WaitUntilTheReadsHaveEnded());
    QApplication::processEvents();  // what the ended read queued
    ViewState::Of(dlg).ExpectSame(before);
}

// Escape in the window stops the work under way, whether or not its progress
// window is up yet, and the window stays; the next Escape, with nothing under
// way, closes it. A save goes the same way as a load, and leaves no file.
TEST_F(Loading, EscapeCancelsTheWorkUnderWayBeforeAndAfterItsProgressShowsThenCloses) {
    struct Case {
        const char* name;
        bool save;           // else a load
        bool progressShown;  // Escape once the progress window is up
    };
    const Case cases[] = {
        {"load, at once", false, false},
        {"load, progress shown", false, true},
        {"save, at once", true, false},
    };
    QWidget* window = dlg.GetSafeHwnd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewState before = ViewState::Of(dlg);
        ReadGate reads{"slow"};  // closed again for each case
        std::optional<WriteGate> writes;
        if (c.save) {
            writes.emplace();
            chooser.Choose(files.path() / "saved.png");
            dlg.OnSysCommand(IDM_SAVE_PICTURE, 0);
            ASSERT_TRUE(dlg.ExportPending());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartSlowLoad());
        }
        if (c.progressShown) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Progress() != nullptr; }, 5000));
        }
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(dlg.LoadPending());
        EXPECT_FALSE(dlg.ExportPending());
        EXPECT_EQ(Progress(), nullptr);

        reads.Open();
        if (writes) writes->Open();
        ASSERT_TRUE(reads.WaitUntilTheReadsHaveEnded());
        // The abandoned save ends on its own and takes its hidden file with it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Listing(files.path()) == std::set<std::string>{"good.bmp", "slow.bmp"};
            },
            20000));
        QApplication::processEvents();  // what the ended work queued
        EXPECT_TRUE(messages.texts.empty());
        ViewState::Of(dlg).ExpectSame(before);
    }
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Loading, TheWindowPaintsAndAnswersKeysWhileTheReadWaits) {
    StartSlowLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, 5000));

    PaintCounter counter(dlg.GetSafeHwnd());
    dlg.GetSafeHwnd()->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));

    shown.Slider()->setFocus();
    QTest::keyClick(shown.Slider(), Qt::Key_Right);
    EXPECT_EQ(dlg.Level(), 51);
    EXPECT_EQ(shown.Label(), "Noise: 51");
    const QImage frame = DrawFrame(dlg);  // the tick draws meanwhile
    EXPECT_FALSE(frame.isNull());
    EXPECT_TRUE(dlg.LoadPending());

    // Once the file system answers, the picture arrives at the level now set.
    gate.Open();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Document().Width(), 1024);
    EXPECT_EQ(dlg.Document().Height(), 1024);
    EXPECT_EQ(dlg.Level(), 51);
    EXPECT_EQ(Progress(), nullptr);
}

// A second Load BMP (or drop) while a read waits: the newest choice wins and
// the waiting read is abandoned; a cancelled file chooser leaves it running.
TEST_F(Loading, ANewChoiceTakesThePlaceOfAWaitingRead) {
    StartSlowLoad();
    chooser.Cancel();
    dlg.OnBnClickedOk();
    EXPECT_TRUE(dlg.LoadPending()) << "a cancelled chooser must not stop the load";

    chooser.Choose(goodPath);
    dlg.OnBnClickedOk();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_EQ(dlg.Document().Width(), 120);
    EXPECT_EQ(dlg.Document().Height(), 80);
    const ViewState loaded = ViewState::Of(dlg);

    gate.Open();
    ASSERT_TRUE(gate.WaitUntilTheReadsHaveEnded());
    QApplication::processEvents();  // what the ended read queued
    ViewState::Of(dlg).ExpectSame(loaded);
    EXPECT_TRUE(messages.texts.empty());
}

// A read that never returns: Escape gives it up and the window stays; the
// next Escape ends the dialog, which is destroyed at once; the reading thread
// stays blocked until the process ends, owning all it touches, and the
// process still ends cleanly (under the sanitizers, without a leak or a use
// after free).
TEST(LoadingStuck, EscapeGivesUpAReadThatNeverReturnsAndTheNextEndsTheDialogAtOnce) {
    MessageRecorder messages;
    FileChooserStub chooser;
    ReadGate gate{"stuck"};
    gate.StuckForGood();
    TempDir files;
    chooser.Choose(files.Write("stuck.bmp", BmpWriter(64, 64).File()));

    auto dlg = std::make_unique<TestQuellixDlg>();
    bool pendingAtEscape = false;
    bool pendingAfterEscape = true;
    bool visibleAfterEscape = false;
    QTimer::singleShot(0, [&] { dlg->OnBnClickedOk(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (gate.Waiting() == 0 || !dlg->GetSafeHwnd()->isVisible()) return;
        poll.stop();
        pendingAtEscape = dlg->LoadPending();
        QTest::keyClick(dlg->GetSafeHwnd(), Qt::Key_Escape);
        pendingAfterEscape = dlg->LoadPending();
        visibleAfterEscape = dlg->GetSafeHwnd()->isVisible();
        QTest::keyClick(dlg->GetSafeHwnd(), Qt::Key_Escape);
    });
    poll.start(20);
    EXPECT_EQ(dlg->DoModal(), IDCANCEL);
    EXPECT_TRUE(pendingAtEscape);
    EXPECT_FALSE(pendingAfterEscape);
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_EQ(gate.Waiting(), 1);
    dlg.reset();
    // Events the abandoned load left queued find nothing to call.
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.Waiting(), 1);
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace quellix::test
