// The user's commands on real widgets and a real Mesa context: the noise
// slider by keys, mouse and wheel; Load BMP through the file-chooser seam,
// with every kind of refused file; drops; the window menu and the About box;
// the minimised window's icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <thread>

#include "app/Messages.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "platform/Icon.h"
#include "seams/Allocation.h"
#include "support/BmpWriter.h"
#include "support/DialogFrames.h"
#include "support/FrameReference.h"
#include "support/GLReadback.h"
#include "support/Pictures.h"
#include "support/RefusalTable.h"
#include "support/Seams.h"
#include "support/ShownDialog.h"
#include "support/TestQuellixDlg.h"
#include "support/Unprivileged.h"
#include "support/ViewState.h"

namespace quellix::test {
namespace {

std::vector<std::uint8_t> GoodFile(int width = 120, int height = 80) {
    return BmpWriter(width, height).Rows(SmoothRows(width, height)).File();
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.Show());
        slider = shown.Slider();
    }

    std::string Label() { return shown.Label(); }
    std::vector<std::uint8_t> NoiseBytes() {
        EXPECT_TRUE(shown.Settle());
        return Texels(dlg.Scene().NoiseTexture());
    }
    std::vector<std::uint8_t> Texels(const CTexture& texture) {
        dlg.GLContext().MakeCurrent();
        return ReadTexture(texture).bgr;
    }

    // What the filler makes at `level` from the document's random table: the
    // texels a rebuild at that level leaves in the displacement texture.
    std::vector<std::uint8_t> PatternAt(int level) {
        const auto bytes = NoiseTexelBytes(dlg.Document().Width(), dlg.Document().Height());
        if (!bytes) return {};
        std::vector<std::uint8_t> texels(*bytes);
        GradientTable gradients{};
        FillGradients(gradients);
        EXPECT_TRUE(FillNoiseTexels(texels, dlg.Document().Width(), dlg.Document().Height(),
                                    dlg.Document().Table()->Entries(), gradients, level));
        // Red, green, blue, alpha as filled; read back as blue, green, red.
        std::vector<std::uint8_t> bgr;
        bgr.reserve(texels.size() / 4 * 3);
        for (std::size_t i = 0; i < texels.size(); i += 4)
            bgr.insert(bgr.end(), {texels[i + 2], texels[i + 1], texels[i]});
        return bgr;
    }

    // Overwrites every texel of `texture` in place with a value no pattern or
    // test picture holds, so that only a rebuild, whatever name the driver
    // gives it, brings other texels back. Returns the marked texels.
    std::vector<std::uint8_t> Mark(const CTexture& texture) {
        dlg.GLContext().MakeCurrent();
        const TextureImage current = ReadTexture(texture);
        const std::vector<std::uint8_t> marked(current.bgr.size(), 0xA5);
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, current.width, current.height, GL_BGR,
                        GL_UNSIGNED_BYTE, marked.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(ReadTexture(texture).bgr, marked);
        EXPECT_NE(current.bgr, marked);
        return marked;
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    ShownDialog shown;
    TestQuellixDlg& dlg = shown.Dlg();
    QSlider* slider = nullptr;
    TempDir files;
};

TEST_F(Commands, SliderAwayAndBackRestoresTheSameDisplacement) {
    const std::vector<std::uint8_t> before = NoiseBytes();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(dlg.Level(), 51);
    EXPECT_EQ(Label(), "Noise: 51");
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(dlg.Level(), 50);
    EXPECT_EQ(Label(), "Noise: 50");
    EXPECT_EQ(NoiseBytes(), before);
}

TEST_F(Commands, ScrollThatLeavesThePositionRebuildsNothing) {
    slider->setFocus();
    Mark(dlg.Scene().NoiseTexture());
    QTest::keyClick(slider, Qt::Key_End);
    ASSERT_EQ(dlg.Level(), 100);
    EXPECT_EQ(NoiseBytes(), PatternAt(100));  // rebuilt at the new level
    EXPECT_EQ(Label(), "Noise: 100");

    const std::vector<std::uint8_t> marked = Mark(dlg.Scene().NoiseTexture());
    dlg.SetDlgItemText(IDC_NOISE_LABEL, "untouched");
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(NoiseBytes(), marked);  // no rebuild
    EXPECT_EQ(Label(), "untouched");
}

TEST_F(Commands, EveryKeyReachesTheLevelAndTheLabel) {
    struct KeyCase {
        Qt::Key key;
        int from;
        int to;
    };
    const KeyCase cases[] = {
        {Qt::Key_Right, 50, 51}, {Qt::Key_Up, 50, 51},     {Qt::Key_Left, 50, 49},
        {Qt::Key_Down, 50, 49},  {Qt::Key_PageUp, 50, 70}, {Qt::Key_PageDown, 50, 30},
        {Qt::Key_Home, 50, 0},   {Qt::Key_End, 50, 100},   {Qt::Key_PageUp, 90, 100},
        {Qt::Key_Left, 0, 0},
    };
    // Up, right and Page Up raise the level, as on every Linux desktop; a page is 20.
    slider->setFocus();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " +
                     std::to_string(c.from));
        slider->setValue(c.from);
        ASSERT_EQ(dlg.Level(), c.from);
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(dlg.Level(), c.to);
        EXPECT_EQ(Label(), "Noise: " + std::to_string(c.to));
    }
}

TEST_F(Commands, DraggingRebuildsAtEachPositionAndTheWheelMovesTheLevel) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, slider);
    const int groove = slider->width();

    // Each step is marked first: only a rebuild at the step's level replaces the mark.
    std::vector<int> levels;
    int rebuilds = 0;
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    for (int step = 1; step <= 4; ++step) {
        const std::vector<std::uint8_t> marked = Mark(dlg.Scene().NoiseTexture());
        QTest::mouseMove(slider, handle.center() + QPoint(step * groove / 10, 0));
        levels.push_back(dlg.Level());
        const std::vector<std::uint8_t> texels = NoiseBytes();
        if (texels != marked) {
            EXPECT_EQ(texels, PatternAt(dlg.Level())) << "step " << step;
            ++rebuilds;
        }
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center() + QPoint(4 * groove / 10, 0));
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
    EXPECT_GT(levels.front(), 50);
    EXPECT_EQ(rebuilds, 4);
    EXPECT_EQ(Label(), "Noise: " + std::to_string(dlg.Level()));

    const int beforeWheel = dlg.Level();
    QWheelEvent wheel(QPointF(handle.center()), slider->mapToGlobal(QPointF(handle.center())),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(slider, &wheel);
    EXPECT_NE(dlg.Level(), beforeWheel);
    EXPECT_EQ(Label(), "Noise: " + std::to_string(dlg.Level()));
}

TEST_F(Commands, CancelledLoadChangesNothing) {
    const std::vector<std::uint8_t> image = Mark(dlg.Scene().ImageTexture());
    const std::vector<std::uint8_t> noise = Mark(dlg.Scene().NoiseTexture());
    const std::int32_t* table = dlg.Document().Table()->entries.get();
    const std::vector<std::int32_t> entries(table, table + dlg.Document().Table()->size);
    chooser.Cancel();
    QTest::keyClick(dlg.GetSafeHwnd(), Qt::Key_Return);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(Texels(dlg.Scene().ImageTexture()), image);
    EXPECT_EQ(NoiseBytes(), noise);
    EXPECT_EQ(dlg.Document().Table()->entries.get(), table);
    EXPECT_EQ(std::vector<std::int32_t>(table, table + dlg.Document().Table()->size), entries);
    EXPECT_EQ(dlg.Document().Width(), 700);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Commands, GoodFileShowsTheNewPictureWithANewPatternAtTheCurrentLevel) {
    slider->setValue(80);
    const auto file = GoodFile();
    chooser.Choose(files.Write("good.bmp", file));
    dlg.OnBnClickedOk();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Document().Width(), 120);
    EXPECT_EQ(dlg.Document().Height(), 80);
    EXPECT_EQ(dlg.Document().Table()->size,
              256u);  // never fewer entries than one row's lookups need
    EXPECT_EQ(dlg.Level(), 80);
    EXPECT_EQ(Label(), "Noise: 80");
    const FrameDifference diff = DifferenceFromModel(dlg, PictureOf(file));
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

// A picture of another kind is displaced as the BMP with its pixels would be:
// a PNG (opaque, so the view shows it alone) named as if it were a BMP.
TEST_F(Commands, APictureOfAnotherKindIsShownDisplacedLikeAnyOther) {
    const auto bmp = GoodFile(140, 90);
    const TextureImage picture = PictureOf(bmp);
    QImage image(140, 90, QImage::Format_RGB888);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 140; ++x) {
            // Texture row 0 is the picture's bottom row.
            const std::uint8_t* p = &picture.bgr[(static_cast<std::size_t>(89 - y) * 140 + x) * 3];
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    }
    const auto path = files.path() / "actually-a-png.bmp";
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    chooser.Choose(path);
    dlg.OnBnClickedOk();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Document().Width(), 140);
    EXPECT_EQ(dlg.Document().ShownPicture()->kind, PictureKind::Png);
    const FrameDifference diff = DifferenceFromModel(dlg, picture);
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

// Every kind of refused file is explained in its own words, on the UI
// thread, and leaves the view exactly as it was: picture, size and pattern.
TEST_F(Commands, EveryRefusedFileIsExplainedAndLeavesTheViewAsItWas) {
    slider->setValue(70);
    dlg.FinishPendingRebuild();
    const ViewState before = ViewState::Of(dlg);
    for (const RefusalCase& row : RefusalCases()) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const auto path = row.make(dir);
        // The unprivileged reader must still find the files it may read (its
        // group is still root's).
        namespace fs = std::filesystem;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec);
        messages.texts.clear();
        messages.threads.clear();
        chooser.Choose(path);
        {
            // The reading thread starts in here and keeps the unprivileged reader.
            const ReaderWithoutPrivileges unprivileged;
            ASSERT_TRUE(unprivileged.Unprivileged());
            if (row.allocationFails) FailAllocationAfter(0);
            dlg.OnBnClickedOk();
        }
        ASSERT_TRUE(dlg.WaitForLoad());
        FailAllocationAfter(-1);
        EXPECT_EQ(messages.texts, std::vector<std::string>{WindowText(row, path)});
        EXPECT_EQ(messages.threads, std::vector{std::this_thread::get_id()});
        ViewState::Of(dlg).ExpectSame(before);
    }
    EXPECT_EQ(dlg.Level(), 70);
    EXPECT_EQ(Label(), "Noise: 70");
}

TEST_F(Commands, FileNamedWithSpacesAndNonAsciiLettersLoads) {
    chooser.Choose(files.Write(u8"Bild für Ölgemälde – 1.bmp", GoodFile(33, 17)));
    dlg.OnBnClickedOk();
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(dlg.Document().Width(), 33);
    EXPECT_EQ(dlg.Document().Height(), 17);
}

// Without --seed every load takes a seed of its own from the clock, however
// quickly the loads follow each other: the same file twice is two patterns.
TEST_F(Commands, TheSameFileLoadedTwiceGetsTwoPatterns) {
    const auto path = files.Write("same.bmp", GoodFile());
    auto load = [&] {
        chooser.Choose(path);
        dlg.OnBnClickedOk();
        EXPECT_TRUE(dlg.WaitForLoad());
        return std::make_pair(dlg.Document().Seed(), NoiseBytes());
    };
    const auto first = load();
    const auto second = load();
    EXPECT_NE(second.first, first.first);
    EXPECT_NE(second.second, first.second);
}

// A drag carrying `data` over `target`, as the toolkit delivers one: it
// enters, moves and is dropped, the source offering `actions` while the user
// holds `modifiers`. The toolkit proposes an action from these (Move with
// Shift, Copy with Ctrl, ...); what the window answers is what the source is told.
struct DropResult {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;  // the action the drop was accepted with
};

DropResult Drop(QWidget* window, QWidget* target, QMimeData* data,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    const QPointF at = target->mapTo(window, target->rect().center());
    DropResult result;
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(window, &enter);
    result.entered = enter.isAccepted();
    if (!result.entered) return result;
    QDragMoveEvent move(at.toPoint(), actions, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted()) return result;
    QDropEvent drop(at, actions, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(window, &drop);
    result.dropped = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
}

QMimeData* LocalFile(QMimeData& data, const std::filesystem::path& path) {
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    return &data;
}

TEST_F(Commands, DroppedFileLoadsLikeLoadBmpAndOtherDropsAreIgnored) {
    QWidget* window = dlg.GetSafeHwnd();
    EXPECT_TRUE(window->acceptDrops());
    QWidget* view = dlg.GLContext().View();

    QMimeData web;
    web.setUrls({QUrl("https://example.org/picture.bmp")});
    EXPECT_FALSE(Drop(window, view, &web).entered);
    QMimeData text;
    text.setText("/tmp/picture.bmp");
    EXPECT_FALSE(Drop(window, view, &text).entered);
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_EQ(dlg.Document().Width(), 700);

    QMimeData refused;
    EXPECT_TRUE(
        Drop(window, view,
             LocalFile(refused, files.Write("eight.bmp", BmpWriter(4, 4).BitCount(8).File())))
            .dropped);
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Onlys supports 24 bit BMPs"});
    EXPECT_EQ(dlg.Document().Width(), 700);

    const auto file = GoodFile(90, 60);
    QMimeData good;
    EXPECT_TRUE(
        Drop(window, view, LocalFile(good, files.Write("dropped picture.bmp", file))).dropped);
    ASSERT_TRUE(dlg.WaitForLoad());
    EXPECT_EQ(dlg.Document().Width(), 90);
    EXPECT_EQ(dlg.Document().Height(), 60);
    EXPECT_TRUE(chooser.requests.empty());
    const FrameDifference diff = DifferenceFromModel(dlg, PictureOf(file));
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

// Several files dropped at once: the first opens, and a box says the rest
// did not, once the drop is over.
TEST_F(Commands, OfSeveralDroppedFilesTheFirstOpensAndABoxSaysTheRestDidNot) {
    QWidget* window = dlg.GetSafeHwnd();
    const auto first = files.Write("first.bmp", GoodFile(40, 30));
    const auto second = files.Write("second.bmp", GoodFile(50, 20));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                  QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    EXPECT_TRUE(Drop(window, dlg.GLContext().View(), &data).dropped);
    EXPECT_TRUE(messages.texts.empty()) << "a box within the drop";
    ASSERT_TRUE(dlg.WaitForLoad());
    QApplication::processEvents();
    EXPECT_EQ(dlg.Document().Width(), 40);
    EXPECT_EQ(dlg.Document().SourceFile(), first);
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{
                  "Only the first of the 2 files dropped is opened: first.bmp. Not opened: "
                  "second.bmp."});
}

// The program only reads a dropped file: the source is always told Copy, so
// that no file manager deletes the user's file as moved; a source that can
// only move it is turned away.
TEST_F(Commands, ADroppedFileIsTakenAsACopyWhateverKeyIsHeld) {
    QWidget* window = dlg.GetSafeHwnd();
    QWidget* view = dlg.GLContext().View();
    const auto path = files.Write("dropped.bmp", GoodFile(30, 20));
    struct DropCase {
        const char* keys;
        Qt::KeyboardModifiers modifiers;
    };
    for (const DropCase& c :
         {DropCase{"none", Qt::NoModifier}, DropCase{"Shift", Qt::ShiftModifier},
          DropCase{"Ctrl", Qt::ControlModifier}, DropCase{"Alt", Qt::AltModifier},
          DropCase{"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier}}) {
        SCOPED_TRACE(c.keys);
        QMimeData data;
        const DropResult result = Drop(window, view, LocalFile(data, path), c.modifiers);
        EXPECT_TRUE(result.dropped);
        EXPECT_EQ(result.action, Qt::CopyAction);
        ASSERT_TRUE(dlg.WaitForLoad());
        EXPECT_EQ(dlg.Document().Width(), 30);
    }

    QMimeData moveOnly;
    const auto other = files.Write("other.bmp", GoodFile(50, 40));
    const DropResult refused =
        Drop(window, view, LocalFile(moveOnly, other), Qt::NoModifier, Qt::MoveAction);
    EXPECT_FALSE(refused.entered);
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_EQ(dlg.Document().Width(), 30);
    EXPECT_TRUE(messages.texts.empty());
}

// Runs `action` and, once a modal About box is up, closes it with `closeKey`.
// Returns the About box's title, or empty when none opened.
std::string WithAboutBox(const std::function<void()>& action, Qt::Key closeKey) {
    std::string title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->windowTitle() != "About Quellix") return;
        title = modal->windowTitle().toStdString();
        if (closeKey == Qt::Key_Return) {
            auto* ok = modal->findChild<QPushButton*>();
            QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            QTest::keyClick(modal, closeKey);
        }
    });
    poll.start(10);
    action();
    return title;
}

TEST_F(Commands, WindowMenuEndsWithCloseAndTheAboutEntry) {
    const auto& items = dlg.GetSystemMenu(false)->Items();
    // The picture's commands come first (their own suite tests them).
    ASSERT_EQ(items.size(), 12u);
    EXPECT_TRUE(items[8].IsSeparator());
    EXPECT_EQ(items[9].id, SC_CLOSE);
    EXPECT_EQ(items[9].text, "&Close");
    EXPECT_TRUE(items[10].IsSeparator());
    EXPECT_EQ(items[11].id, IDM_ABOUTBOX);
    EXPECT_EQ(items[11].text, "&About Quellix...");

    CMenu empty;
    AppendAboutEntry(empty, "");
    EXPECT_EQ(empty.GetMenuItemCount(), 0);
}

TEST_F(Commands, AboutCommandsOpenTheAboutBoxWhichOkAndEscapeClose) {
    for (unsigned id : {0x0010u, 0x0011u, 0x0017u, 0x001Fu}) {
        for (Qt::Key close : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::to_string(id));
            EXPECT_EQ(WithAboutBox([&] { dlg.OnSysCommand(id, 0); }, close), "About Quellix");
        }
    }
    EXPECT_EQ(WithAboutBox([&] { dlg.OnSysCommand(0x0020, 0); }, Qt::Key_Escape), "");
    EXPECT_TRUE(dlg.GetSafeHwnd()->isVisible());
    dlg.OnSysCommand(SC_CLOSE, 0);
    EXPECT_FALSE(dlg.GetSafeHwnd()->isVisible());
}

TEST_F(Commands, RightClickOpensTheWindowMenuAndItsAboutEntry) {
    QWidget* window = dlg.GetSafeHwnd();
    const std::string title = WithAboutBox(
        [&] {
            QTimer::singleShot(50, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                QAction* about = menu->actions().last();
                EXPECT_EQ(about->text(), "&About Quellix...");
                menu->setActiveAction(about);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    window->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(window, &event);
        },
        Qt::Key_Escape);
    EXPECT_EQ(title, "About Quellix");
}

TEST_F(Commands, MinimisedWindowShowsTheIconCentred) {
    QWidget* window = dlg.GetSafeHwnd();
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(dlg.IsIconic());
    QImage painted(window->size(), QImage::Format_ARGB32);
    painted.fill(Qt::magenta);
    window->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const int size = GetSystemMetrics(SM_CXICON);
    const int x = (window->width() - size + 1) / 2;
    const int y = (window->height() - size + 1) / 2;
    QImage expected(window->size(), QImage::Format_ARGB32);
    expected.fill(window->palette().window().color());
    {
        QPainter painter(&expected);
        dlg.Icon().Get().paint(&painter, x, y, size, size);
    }
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(dlg.OnQueryDragIcon().Get().cacheKey(), dlg.Icon().Get().cacheKey());
}

// The window's icon is plain pixels made at build time, one image a size:
// each size of the icon theme is there at its own size, with the pixels the
// theme's PNG of it has (colours, transparency, rows top first).
TEST(WindowIcon, HasEachSizeAsTheArtworkRendersIt) {
    const CIcon icon = LoadIconResource(IDR_MAINFRAME);
    ASSERT_FALSE(icon.IsNull());
    const QList<QSize> sizes = icon.Get().availableSizes();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(sizes.contains(QSize(size, size)));
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage theme(
            QStringLiteral(QUELLIX_THEME_ICONS "/%1x%1/apps/" QUELLIX_APP_ID ".png").arg(size));
        ASSERT_FALSE(theme.isNull());
        // Compared premultiplied, as a pixmap holds them: a channel may round by one.
        const QImage shown = icon.Get()
                                 .pixmap(QSize(size, size))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), QSize(size, size));
        const QImage expected = theme.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                for (const int shift : {0, 8, 16, 24}) {
                    worst = std::max(worst,
                                     std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
                }
            }
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
}  // namespace quellix::test
