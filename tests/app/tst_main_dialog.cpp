// The main dialog on real widgets and a real Mesa context: initialisation and
// its failures, the keys that end it or not, and the frames the tick draws,
// compared with a CPU model of the shader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/Messages.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "platform/UserSettings.h"
#include "support/BmpWriter.h"
#include "support/DialogFrames.h"
#include "support/FrameReference.h"
#include "support/GLReadback.h"
#include "support/Pictures.h"
#include "support/Seams.h"
#include "support/TestQuellixDlg.h"

namespace quellix::test {
namespace {

namespace messages = quellix::messages;

// Both members exist before a test body starts and outlive it, so a dialog created as a local in
// the body spends its whole life with messages recorded and file choosers answered by the stub.
class MainDialog : public ::testing::Test {
protected:
    // Tests compare the whole list of texts, so one unexpected extra message fails them as surely
    // as a missing one.
    MessageRecorder messages;
    FileChooserStub chooser;
};

// One driver and what the dialog should say to it. The name becomes the suffix of the generated
// test, so it must be unique among the rows and hold only letters, digits and underscores.
struct ExtensionCase {
    const char* name;
    const char* extensions;
    const char* message;  // null: none
};

// MainDialog already brings in ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class ExtensionCheck : public MainDialog, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionCheck, ShowsItsMessageAndLeavesTheDialogInert) {
    const ExtensionCase& c = GetParam();
    // Declared ahead of the dialog so that it is in place when Create() asks for the extensions,
    // and goes only after the dialog has.
    ExtensionStringStub driver(c.extensions);
    TestQuellixDlg dlg;
    const bool initialised = dlg.Create();
    if (c.message) {
        EXPECT_FALSE(initialised);
        EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
        EXPECT_TRUE(dlg.TimerRequests().empty());
        EXPECT_FALSE(dlg.Scene().ImageTexture().IsCreated());
        // No GL view left for Qt to compose with shaders the driver lacks.
        EXPECT_EQ(dlg.GLContext().View(), nullptr);
    } else {
        EXPECT_TRUE(initialised);
        EXPECT_TRUE(messages.texts.empty());
        ASSERT_EQ(dlg.TimerRequests().size(), 1u);
        EXPECT_NE(dlg.GLContext().View(), nullptr);
    }
}

// The "null" row lacks both extensions yet expects only the fragment shader message: the first
// thing missing is reported and the rest is not. The lambda at the end turns each row's name into
// the test's name.
INSTANTIATE_TEST_SUITE_P(
    Drivers, ExtensionCheck,
    ::testing::Values(ExtensionCase{"null", nullptr, messages::kNoFragmentShader},
                      ExtensionCase{"vertex_only", "GL_ARB_multitexture GL_ARB_vertex_shader",
                                    messages::kNoFragmentShader},
                      ExtensionCase{"fragment_only", "GL_ARB_fragment_shader GL_EXT_bgra",
                                    messages::kNoVertexShader},
                      ExtensionCase{"both", "GL_ARB_fragment_shader GL_ARB_vertex_shader",
                                    nullptr}),
    [](const ::testing::TestParamInfo<ExtensionCase>& row) { return std::string(row.param.name); });

TEST_F(MainDialog, MissingEntryPointIsNamedAndLeavesTheDialogInert) {
    // The comparison is exact, so only this one name fails to resolve. Every other name gets some
    // non-null address, which is enough for the lookup to count it as found.
    ProcLookupStub driver([](const char* name) -> void* {
        if (std::strcmp(name, "glActiveTexture") == 0) return nullptr;
        return reinterpret_cast<void*>(&glFlush);  // never called: the load stops first
    });
    TestQuellixDlg dlg;
    EXPECT_FALSE(dlg.Create());
    EXPECT_EQ(messages.texts, std::vector<std::string>{"wglGetProc failed for :glActiveTexture"});
    EXPECT_TRUE(dlg.TimerRequests().empty());
    // No shader object exists, so initialisation stopped before the step that builds one.
    EXPECT_EQ(dlg.Scene().Shader(), nullptr);
    EXPECT_EQ(dlg.GLContext().View(), nullptr);
}

TEST_F(MainDialog, InitialisationStartsAtLevel50WithOneSixteenMillisecondTimer) {
    TestQuellixDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Slider().GetPos(), 50);
    EXPECT_EQ(dlg.GetDlgItem(IDC_NOISE_LABEL)->GetWindowText(), "Noise: 50");
    EXPECT_EQ(dlg.Document().Width(), 700);
    EXPECT_EQ(dlg.Document().Height(), 485);
    ASSERT_EQ(dlg.TimerRequests().size(), 1u);
    EXPECT_EQ(dlg.TimerRequests()[0].id, 0u);
    // 16 ms asks for about 62 ticks a second.
    EXPECT_EQ(dlg.TimerRequests()[0].periodMs, 16u);
    EXPECT_TRUE(dlg.Scene().ImageTexture().IsCreated());
    EXPECT_TRUE(dlg.Scene().NoiseTexture().IsCreated());
    // The table's size follows the picture's width, 700, and not its height, 485.
    EXPECT_EQ(dlg.Document().Table()->size, 700u);
}

TEST_F(MainDialog, EnterAndTheButtonLoadWhileEscapeEndsTheDialog) {
    TestQuellixDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow();
    QWidget* window = dlg.GetSafeHwnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();

    // Return and the button must each lead to one chooser request, which makes the two counted
    // below. The window must also survive both, although the button carries IDOK, which in a plain
    // dialog would close it.
    QTest::keyClick(window, Qt::Key_Return);
    auto* button = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK)->GetSafeHwnd());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(chooser.requests.size(), 2u);
    EXPECT_TRUE(window->isVisible());

    // A click on the view leaves the keyboard with the dialog.
    QWidget* view = dlg.GLContext().View();
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), view);
    // focusWidget() is null when no widget of the application has the focus; the key then goes to
    // the window itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                    Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(static_cast<QDialog*>(window)->result(), IDCANCEL);
}

// "*.bmp" keeps its place first in the list, but the chooser starts on
// every kind read: the user's pictures, not only their BMP files.
TEST_F(MainDialog, OpenFileRequestListsBmpFilesFirstAndStartsOnEveryPicture) {
    TestQuellixDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.OnBnClickedOk();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_TRUE(chooser.requests[0].open);
    EXPECT_EQ(chooser.requests[0].initialName, "*.bmp");
    EXPECT_EQ(chooser.requests[0].filter,
              "*.bmp;;Pictures (*.bmp *.png *.jpg *.jpeg *.jpe *.jfif *.webp *.tif *.tiff *.gif);;"
              "All files (*)");
    // Filter indices count from 1: "*.bmp" is 1, the pictures entry 2 and "All files" 3.
    EXPECT_EQ(chooser.requests[0].filterIndex, 2);
    EXPECT_EQ(chooser.requests[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
}

// Both choosers open where a file was last chosen in them, and the open
// chooser on the filter it was chosen with, in a later dialog too: kept in
// the user's config folder. A cancelled chooser changes nothing, and a
// folder that has gone since is forgotten.
TEST_F(MainDialog, TheChoosersRememberTheirFolderAndTheOpenChooserItsFilterAcrossDialogs) {
    TempDir files;
    std::filesystem::create_directories(files.path() / "photos");
    std::filesystem::create_directories(files.path() / "out");
    const auto picture = files.Write("photos/a.bmp", BmpWriter(40, 30).File());
    {
        // The inner scope destroys this dialog before the later one is created, so whatever the
        // later one knows was kept outside the dialog.
        TestQuellixDlg dlg;
        ASSERT_TRUE(dlg.Create());
        // The second argument is the filter the user picks, here 3, "All files", so that it
        // differs from the default of 2.
        chooser.Choose(picture, 3);
        dlg.OnBnClickedOk();
        // The load must have finished before the save below, whose chooser is expected to open in
        // the loaded picture's folder.
        ASSERT_TRUE(dlg.WaitForLoad());
        chooser.Choose(files.path() / "out" / "saved.png");
        dlg.OnSysCommand(IDM_SAVE_PICTURE, 0);
        ASSERT_TRUE(dlg.WaitForExports());
    }
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_TRUE(chooser.requests[0].directory.empty()) << "nothing to remember yet";
    EXPECT_EQ(chooser.requests[0].filterIndex, 2);
    EXPECT_EQ(chooser.requests[1].directory, files.path() / "photos");  // the picture's own

    TestQuellixDlg later;  // the built-in picture, whose saves would go to the pictures folder
    ASSERT_TRUE(later.Create());
    // The second round shows that cancelling in the first changed nothing. Each round adds an open
    // and a save request to the two already recorded, so opens land at 2 and 4 and saves at 3 and
    // 5.
    for (int i = 0; i < 2; ++i) {
        chooser.Cancel();
        later.OnBnClickedOk();
        chooser.Cancel();
        later.OnSysCommand(IDM_SAVE_PICTURE, 0);
    }
    ASSERT_EQ(chooser.requests.size(), 6u);
    for (std::size_t i : {2u, 4u}) {
        EXPECT_EQ(chooser.requests[i].directory, files.path() / "photos") << i;
        EXPECT_EQ(chooser.requests[i].filterIndex, 3) << i;
        EXPECT_EQ(chooser.requests[i + 1].directory, files.path() / "out") << i + 1;
        EXPECT_EQ(chooser.requests[i + 1].filterIndex, 1) << "the save chooser proposes the kind";
    }
    // In the user's config folder, where the next run finds it.
    const std::filesystem::path settings = SettingsFile();
    // rfind with position 0 gives 0 only when the path begins with the prefix; the added "/" keeps
    // a sibling folder with a longer name from matching. XDG_CONFIG_HOME must be set here, since a
    // std::string cannot be made from null.
    EXPECT_EQ(settings.string().rfind(std::string(std::getenv("XDG_CONFIG_HOME")) + "/", 0), 0u)
        << settings;
    EXPECT_TRUE(std::filesystem::exists(settings));

    std::filesystem::remove_all(files.path() / "photos");
    chooser.Cancel();
    later.OnBnClickedOk();
    ASSERT_EQ(chooser.requests.size(), 7u);
    EXPECT_TRUE(chooser.requests[6].directory.empty());
    // Folder and filter are remembered separately: losing the folder leaves the filter at 3.
    EXPECT_EQ(chooser.requests[6].filterIndex, 3);
    EXPECT_TRUE(messages.texts.empty());
}

class DisplacedFrame : public MainDialog, public ::testing::WithParamInterface<int> {};

TEST_P(DisplacedFrame, MatchesTheModel) {
    TestQuellixDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.Slider().SetPos(GetParam());
    // SetPos places the slider and this call reports the move, as dragging the thumb would.
    dlg.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(GetParam()), nullptr);
    // A rebuild may be spread over several turns of the event loop; drawing before it ends could
    // show rows of the former level.
    dlg.FinishPendingRebuild();
    const QImage frame = DrawFrame(dlg);
    const QImage expected = ExpectedFrame(dlg, BuiltInPicture());
    const FrameDifference diff = CompareFrames(frame, expected, kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare)
        << "mean " << diff.meanAbs << " max " << diff.maxAbs;
    // A slight shift of the whole frame could stay within the tolerance for each channel; the
    // bound on the mean catches it.
    EXPECT_LT(diff.meanAbs, 1.0);
    RecordProperty("mean_abs", std::to_string(diff.meanAbs));
    RecordProperty("max_abs", diff.maxAbs);
    RecordProperty("share_over_tolerance", std::to_string(diff.fractionOver));
}

// Level 0 leaves the picture undisplaced and 50 is the level the dialog starts at.
INSTANTIATE_TEST_SUITE_P(Levels, DisplacedFrame, ::testing::Values(0, 50, 100));

TEST_F(MainDialog, LevelZeroShowsThePictureUprightAndDisplacementShows) {
    TestQuellixDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const TextureImage picture = BuiltInPicture();
    dlg.Slider().SetPos(0);
    dlg.OnHScroll(SB_THUMBTRACK, 0, nullptr);
    dlg.FinishPendingRebuild();
    const QImage flat = DrawFrame(dlg);
    // Undisplaced: the plain picture fitted into the view, sky at the top.
    const QImage plain = FittedReferenceFrame(picture, TextureImage{}, flat.width(), flat.height(),
                                              GetSysColor(COLOR_BTNFACE), dlg.Document().Edges());
    EXPECT_LT(CompareFrames(flat, plain, kChannelTolerance).fractionOver, kOutlierShare);
    // The two samples lie in the middle column, each two rows in from its edge. A frame drawn
    // upside down would swap sky and ground.
    EXPECT_GT(qBlue(flat.pixel(flat.width() / 2, 2)),
              qGreen(flat.pixel(flat.width() / 2, flat.height() - 3)));

    for (int level : {50, 100}) {
        dlg.Slider().SetPos(level);
        dlg.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
        dlg.FinishPendingRebuild();
        const FrameDifference moved = CompareFrames(DrawFrame(dlg), flat, kChannelTolerance);
        // Each level is compared with the undisplaced frame, and more than 5 percent must differ
        // beyond the tolerance; a displacement that had no effect would give 0.
        EXPECT_GT(moved.fractionOver, 0.05) << "level " << level;
    }
}

// A driver that compiles the text but writes a warning into the log.
void* LookupWithWarningLog(const char* name) {
    // Only the log query is replaced; other names go to the real context, so the shader is truly
    // compiled. The unary plus turns the lambda into a plain function pointer, which the cast
    // needs.
    if (std::strcmp(name, "glGetInfoLogARB") == 0) {
        return reinterpret_cast<void*>(
            +[](GLhandleARB, GLsizei capacity, GLsizei* length, GLcharARB* log) {
                const char warning[] = "0:1(1): warning: something to say";
                // Leaves room for the terminator, so capacity must be at least 1. The warning has
                // 33 characters: a capacity of 16 copies 15 of them and writes the zero at index
                // 15.
                const GLsizei n = std::min<GLsizei>(capacity - 1, sizeof warning - 1);
                std::memcpy(log, warning, static_cast<std::size_t>(n));
                log[n] = '\0';
                *length = n;
            });
    }
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// A log that is not empty is enough to end the program, even when the compile succeeded. The
// statement runs in a child process, whose exit code and error output are checked, so the test
// runner survives the exit.
TEST(MainDialogDeathTest, ShaderThatDoesNotBuildEndsTheProgramWithFailure) {
    // The threadsafe style starts the test program afresh for the child instead of continuing from
    // a bare fork, which would carry over none of the other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ProcLookupStub driver(LookupWithWarningLog);
            TestQuellixDlg dlg;
            dlg.Create();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "Shader creation failed");
}

}  // namespace
}  // namespace quellix::test
