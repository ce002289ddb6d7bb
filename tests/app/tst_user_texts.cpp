// What the user and a screen reader are told, on real widgets: the slider is
// named by its caption and the view describes what it shows; a name with
// markup in it is shown as the text it is and opens nothing; a message box is
// wide enough for its title; a refusal names its file in one line.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include "app/DisplayName.h"
#include "platform/ProgressWindow.h"
#include "platform/QtMessageBox.h"
#include "support/BmpWriter.h"
#include "support/ReadGate.h"
#include "support/Seams.h"
#include "support/ShownDialog.h"

namespace quellix::test {
namespace {

std::string AccessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(which).toStdString() : std::string("(not accessible)");
}

TEST(Accessibility, TheSliderIsNamedByItsCaptionAndTheViewSaysWhatItShows) {
    MessageRecorder messages;
    ShownDialog shown;
    ASSERT_TRUE(shown.Show());
    EXPECT_EQ(AccessibleText(shown.Slider(), QAccessible::Name), "Noise Level");
    QWidget* view = shown.Dlg().GLContext().View();
    EXPECT_EQ(AccessibleText(view, QAccessible::Name), "Picture");
    EXPECT_EQ(AccessibleText(view, QAccessible::Description),
              "the picture displaced by noise at level 50");

    // The label reads the new level (a screen reader hears it as the label's
    // name changing); the view says the new level too.
    auto* label = qobject_cast<QLabel*>(shown.Dlg().GetDlgItem(IDC_NOISE_LABEL)->GetSafeHwnd());
    shown.MoveTo(73);
    EXPECT_EQ(AccessibleText(label, QAccessible::Name), "Noise: 73");
    EXPECT_EQ(AccessibleText(view, QAccessible::Description),
              "the picture displaced by noise at level 73");
}

// Watches a file for being opened or read, by anyone.
class UntouchedFile {
public:
    explicit UntouchedFile(const std::filesystem::path& path)
        : m_fd(inotify_init1(IN_NONBLOCK)),
          m_watch(inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS)) {}
    ~UntouchedFile() { ::close(m_fd); }
    UntouchedFile(const UntouchedFile&) = delete;
    UntouchedFile& operator=(const UntouchedFile&) = delete;

    bool Watching() const { return m_fd >= 0 && m_watch >= 0; }
    bool Touched() const {
        char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
    int m_watch;
};

// Closes the next modal box with its OK button, after handing it to `inspect`.
void WhenTheBoxIsUp(const std::function<void(QMessageBox&)>& inspect) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        inspect(*box);
        box->accept();
    });
    poll->start(10);
}

TEST(PlainText, ANameWithMarkupIsShownAsItIsAndOpensNothing) {
    TempDir files;
    // What a label reading markup would load, in the folder it would look in.
    const std::filesystem::path probe = files.Write("probe.png", {0x89, 'P', 'N', 'G'});
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(files.path());
    const UntouchedFile watched(probe);
    ASSERT_TRUE(watched.Watching());

    const std::string name = "q<img src=probe.png>&amp;<b>x.bmp";
    const MessageBoxTarget before = SetMessageBoxTarget({});
    InstallToolkitMessageBox();
    std::string shownText;
    Qt::TextFormat format = Qt::RichText;
    int width = 0;
    int titleWidth = 0;
    WhenTheBoxIsUp([&](QMessageBox& box) {
        shownText = box.text().toStdString();
        format = box.textFormat();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == box.text()) format = label->textFormat();
        }
        width = box.width();
        titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle());
    });
    const std::string text = AboutFile(files.path() / name, "The file is empty.");
    AfxMessageBox(text);
    SetMessageBoxTarget(before);

    EXPECT_EQ(shownText, name + ": The file is empty.");
    EXPECT_EQ(format, Qt::PlainText);
    // The title fits with room to spare for a title bar's buttons.
    EXPECT_GE(width, titleWidth + 100);

    // The progress window of a slow read of such a file.
    {
        MessageRecorder messages;
        FileChooserStub chooser;
        ReadGate gate{"q<img"};
        ShownDialog shown;
        ASSERT_TRUE(shown.Show());
        chooser.Choose(files.Write(name, BmpWriter(1024, 1024).File()));
        shown.Dlg().OnBnClickedOk();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown.Dlg().Load() && shown.Dlg().Load()->Progress(); }, 20000));
        QProgressDialog* progress = shown.Dlg().Load()->Progress()->Window();
        QLabel* label = progress->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text().toStdString().rfind("Reading " + name, 0), 0u)
            << label->text().toStdString();
        QApplication::processEvents();
        gate.Open();
        ASSERT_TRUE(shown.Dlg().WaitForLoad());
    }
    QApplication::processEvents();
    EXPECT_FALSE(watched.Touched()) << "something read the name as markup";
    std::filesystem::current_path(previous);
}

TEST(DisplayNames, AreOneLineWithControlCharactersAndOtherBytesEscaped) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "holiday.bmp", "holiday.bmp"},
        {"spaces and letters", "Bild für Ölgemälde – 1.bmp", "Bild für Ölgemälde – 1.bmp"},
        {"newline", "new\nline.bmp", "'new\\nline.bmp'"},
        {"carriage return and tab", "a\rb\tc.bmp", "'a\\rb\\tc.bmp'"},
        {"escape sequence", "\x1b[31mred.bmp", "'\\033[31mred.bmp'"},
        {"not UTF-8", "caf\xe9.bmp", "'caf\\351.bmp'"},
        {"quote and backslash beside a newline", "it's\\\n.bmp", "'it\\'s\\\\\\n.bmp'"},
        {"a C1 control character", "x\xc2\x85y.bmp", "'x\\302\\205y.bmp'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayName(c.bytes), c.shown);
        EXPECT_EQ(DisplayName(c.bytes).find('\n'), std::string::npos);
    }
    // The fixed texts stay as they are; ours name the file.
    EXPECT_EQ(AboutFile("/x/sixteen.bmp", "Onlys supports 24 bit BMPs"),
              "Onlys supports 24 bit BMPs");
    EXPECT_EQ(AboutFile("/x/e\nmpty.bmp", "The file is empty."),
              "'e\\nmpty.bmp': The file is empty.");
}

// A drop of several files names the one opened and those that are not, each
// as DisplayName shows it, and no more than five of the rest.
TEST(DisplayNames, ADropOfSeveralFilesSaysWhichWasOpenedAndWhichWereNot) {
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> files;
        std::string said;
    };
    std::vector<std::filesystem::path> eight;
    for (int i = 1; i <= 8; ++i) eight.push_back("/p/" + std::to_string(i) + ".png");
    const Case cases[] = {
        {"two",
         {"/p/a.png", "/q/b.png"},
         "Only the first of the 2 files dropped is opened: a.png. Not opened: b.png."},
        {"three, one name with a newline",
         {"/p/a.png", "/p/new\nline.png", "/p/c.png"},
         "Only the first of the 3 files dropped is opened: a.png. Not opened: "
         "'new\\nline.png' and c.png."},
        {"eight", eight,
         "Only the first of the 8 files dropped is opened: 1.png. Not opened: 2.png, 3.png, "
         "4.png, 5.png, 6.png and 2 more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnlyTheFirstDroppedFile(c.files), c.said);
    }
}

}  // namespace
}  // namespace quellix::test
