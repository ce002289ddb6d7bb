// The displacement's way to the driver on real widgets and a real Mesa
// context: the texels the shader samples after any run of slider moves and
// loads, moves that queue up while a rebuild waits, rebuilds that take more
// than one turn of the event loop, and pictures the driver refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QTest>
#include <variant>

#include "app/Messages.h"
#include "app/resource.h"
#include "seams/Allocation.h"
#include "support/BmpWriter.h"
#include "support/DialogFrames.h"
#include "support/GLReadback.h"
#include "support/NoiseReference.h"
#include "support/Pictures.h"
#include "support/Seams.h"
#include "support/ShownDialog.h"

namespace quellix::test {
namespace {

class Rebuilds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.Show());
        dlg.KillTimer(0);  // frames are drawn by the tests themselves
        // Rebuilds from the event loop, as pictures too large to rebuild within a move get them.
        dlg.RebuildFromTheEventLoop();
    }
    void TearDown() override {
        FailTextureUploadAfter(-1);
        FailAllocationAfter(-1);
    }

    std::string Label() { return shown.Label(); }
    void MoveTo(int level) { shown.MoveTo(level); }
    void Settle() { ASSERT_TRUE(shown.Settle()); }
    void Open(const std::vector<std::uint8_t>& file) {
        chooser.Choose(files.Write("picture.bmp", file));
        dlg.OnBnClickedOk();
        ASSERT_TRUE(dlg.WaitForLoad());
    }
    std::vector<std::uint8_t> Noise() {
        dlg.GLContext().MakeCurrent();
        return ReadTextureRgba(dlg.Scene().NoiseTexture());
    }
    std::vector<std::uint8_t> Picture() {
        dlg.GLContext().MakeCurrent();
        return ReadTextureRgba(dlg.Scene().ImageTexture());
    }
    std::vector<std::uint8_t> Formula(int level) {
        return FormulaTexels(dlg.Document().Width(), dlg.Document().Height(),
                             dlg.Document().Table()->Entries(), level);
    }
    std::uint64_t RowsWritten() const { return dlg.Scene().RowsWritten(); }

    MessageRecorder messages;
    FileChooserStub chooser;
    ShownDialog shown;
    TestQuellixDlg& dlg = shown.Dlg();
    TempDir files;
};

std::vector<std::uint8_t> File(int width, int height) {
    return BmpWriter(width, height).Rows(SmoothRows(width, height)).File();
}

TEST_F(Rebuilds, TheShaderSamplesTheFormulaAfterAnyRunOfMovesAndLoads) {
    struct Move {
        int level;
    };
    struct Load {
        int width, height;
        bool refused = false;
    };
    struct Step {
        const char* name;
        std::variant<Move, Load> what;
    };
    const Step steps[] = {
        {"start", Move{50}},
        {"move up", Move{70}},
        {"move down", Move{20}},
        {"smaller picture", Load{120, 80}},
        {"move on the smaller picture", Move{100}},
        {"same size again: storage kept", Load{120, 80}},
        {"level 0", Move{0}},
        {"larger than the built-in picture", Load{900, 600}},
        {"move on the larger picture", Move{33}},
        {"odd width, three rows", Load{257, 3}},
        {"refused file", Load{8, 8, true}},
        {"move after the refusal", Move{77}},
        {"back to a wide picture", Load{1001, 257}},
        {"last move", Move{4}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const GLuint noiseName = dlg.Scene().NoiseTexture().Name();
        const GLuint pictureName = dlg.Scene().ImageTexture().Name();
        const std::int32_t width = dlg.Document().Width();
        const std::int32_t height = dlg.Document().Height();
        if (const Move* move = std::get_if<Move>(&step.what)) {
            if (move->level != dlg.Level()) MoveTo(move->level);
        } else {
            const Load& load = std::get<Load>(step.what);
            Open(load.refused ? BmpWriter(load.width, load.height).BitCount(16).File()
                              : File(load.width, load.height));
            if (!load.refused) {
                EXPECT_EQ(dlg.Document().Width(), load.width);
                EXPECT_EQ(dlg.Document().Height(), load.height);
            }
        }
        Settle();
        const bool sameSize = dlg.Document().Width() == width && dlg.Document().Height() == height;
        // Storage lives as long as its size.
        EXPECT_EQ(dlg.Scene().NoiseTexture().Name() == noiseName, sameSize);
        EXPECT_EQ(dlg.Scene().ImageTexture().Name() == pictureName, sameSize);
        EXPECT_EQ(dlg.Scene().NoiseTexture().Width(), dlg.Document().Width());
        EXPECT_EQ(dlg.Scene().NoiseTexture().Height(), dlg.Document().Height());
        ASSERT_EQ(Noise(), Formula(dlg.Level()));
    }
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Onlys supports 24 bit BMPs"});
    // What the view shows follows from those texels.
    const FrameDifference diff = DifferenceFromModel(dlg, PictureOf(File(1001, 257)));
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

TEST_F(Rebuilds, MovesWaitingTogetherEndInOneRebuildAtTheLastLevel) {
    const std::uint64_t before = RowsWritten();
    const std::vector<std::uint8_t> at50 = Noise();
    for (int level = 51; level <= 60; ++level) {
        MoveTo(level);
        EXPECT_EQ(Label(), "Noise: " + std::to_string(level));
    }
    // Nothing is written while the moves are being taken in.
    EXPECT_TRUE(dlg.Scene().IsRebuildPending());
    EXPECT_EQ(RowsWritten(), before);
    EXPECT_EQ(Noise(), at50);
    QApplication::processEvents();
    EXPECT_FALSE(dlg.Scene().IsRebuildPending());
    EXPECT_EQ(RowsWritten(), before + 485);
    EXPECT_EQ(Noise(), Formula(60));

    // Real key presses queued in the event loop, as when keys come faster than rebuilds.
    std::vector<std::string> labels;
    QSlider* slider = shown.Slider();
    QObject::connect(slider, &QSlider::valueChanged, slider, [&] { labels.push_back(Label()); });
    for (int press = 0; press < 10; ++press) {
        QApplication::postEvent(slider,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QApplication::postEvent(slider,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    }
    QApplication::processEvents();
    Settle();
    EXPECT_EQ(dlg.Level(), 70);
    ASSERT_EQ(labels.size(), 10u);
    for (int press = 0; press < 10; ++press)
        EXPECT_EQ(labels[press], "Noise: " + std::to_string(61 + press));
    EXPECT_EQ(RowsWritten(), before + 2 * 485);
    EXPECT_EQ(Noise(), Formula(70));

    // Away and back before the rebuild runs: nothing to write.
    MoveTo(71);
    MoveTo(70);
    Settle();
    EXPECT_EQ(RowsWritten(), before + 2 * 485);
    EXPECT_EQ(Label(), "Noise: 70");
}

TEST_F(Rebuilds, AMoveDuringALongRebuildCarriesOnAtTheNewLevelUntilEveryRowHasIt) {
    // Every turn of the event loop writes a single band, as a huge picture's would.
    dlg.SetRebuildTurn({});
    const std::vector<std::uint8_t> at50 = Noise();
    const std::uint64_t before = RowsWritten();
    MoveTo(80);
    QApplication::processEvents();
    const auto band = static_cast<std::int32_t>(RowsWritten() - before);
    ASSERT_GT(band, 0);
    ASSERT_LT(band, 485);
    // The rows written so far have the new level, the others the old one.
    const std::size_t split = static_cast<std::size_t>(band) * 700 * 4;
    const std::vector<std::uint8_t> at80 = Formula(80);
    const std::vector<std::uint8_t> between = Noise();
    EXPECT_TRUE(std::equal(between.begin(), between.begin() + split, at80.begin()));
    EXPECT_TRUE(std::equal(between.begin() + split, between.end(), at50.begin() + split));

    MoveTo(100);
    EXPECT_EQ(Label(), "Noise: 100");
    Settle();
    EXPECT_EQ(Noise(), Formula(100));
    // No row was written twice at the same level: one band at 80, then each row once at 100.
    EXPECT_EQ(RowsWritten(), before + static_cast<std::uint64_t>(band) + 485);

    // A load in the middle of a long rebuild builds the new picture's texture whole.
    MoveTo(30);
    QApplication::processEvents();
    ASSERT_TRUE(dlg.Scene().IsRebuildPending());
    Open(File(300, 200));
    EXPECT_FALSE(dlg.Scene().IsRebuildPending());
    Settle();
    EXPECT_EQ(Noise(), Formula(30));
}

TEST_F(Rebuilds, FramesDuringALongRebuildShowTheLastWholeOneUntilEveryRowIsIn) {
    dlg.SetRebuildTurn({});
    const QImage at50 = DrawFrame(dlg);
    MoveTo(100);
    QApplication::processEvents();
    ASSERT_TRUE(dlg.Scene().IsRebuildPending());
    // Part of the rows hold level 100: a frame drawn now would be torn.
    EXPECT_EQ(DrawFrame(dlg), at50);
    Settle();
    const QImage at100 = DrawFrame(dlg);
    EXPECT_NE(at100, at50);
    EXPECT_LE(DifferenceFromModel(dlg, BuiltInPicture()).fractionOver, kOutlierShare);
}

TEST_F(Rebuilds, UploadsTheDriverOrMemoryRefusesLeaveTheViewAsItWas) {
    struct Case {
        const char* name;
        int width, height;     // of the file loaded
        int textureSuccesses;  // texture uploads before the refused one (-1: none refused)
        int memorySuccesses;   // allocations before the refused one (-1: none refused)
        bool pictureTaken;     // the new picture is shown afterwards
    };
    const Case cases[] = {
        {"picture of another size refused", 120, 80, 0, -1, false},
        {"picture of the same size refused", 700, 485, 0, -1, false},
        {"displacement storage refused", 120, 80, 1, -1, true},
        // Pixel buffer and random table succeed; the band for the new size does not.
        {"displacement band not allocated", 120, 80, -1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestQuellixDlg fresh;
        ASSERT_TRUE(fresh.Create());
        fresh.KillTimer(0);
        messages.texts.clear();
        fresh.GLContext().MakeCurrent();
        const GLuint pictureName = fresh.Scene().ImageTexture().Name();
        const GLuint noiseName = fresh.Scene().NoiseTexture().Name();
        const std::vector<std::uint8_t> picture = ReadTextureRgba(fresh.Scene().ImageTexture());
        const std::vector<std::uint8_t> noise = ReadTextureRgba(fresh.Scene().NoiseTexture());
        const std::int32_t* table = fresh.Document().Table()->entries.get();
        const QImage frame = DrawFrame(fresh);

        chooser.Choose(files.Write("picture.bmp", File(c.width, c.height)));
        FailTextureUploadAfter(c.textureSuccesses);
        FailAllocationAfter(c.memorySuccesses);
        fresh.OnBnClickedOk();
        ASSERT_TRUE(fresh.WaitForLoad());
        FailTextureUploadAfter(-1);
        FailAllocationAfter(-1);
        EXPECT_EQ(messages.texts, std::vector<std::string>{messages::kTextureLoadingFailed});

        fresh.GLContext().MakeCurrent();
        // The displacement that was there stays, whole, under its name.
        EXPECT_EQ(fresh.Scene().NoiseTexture().Name(), noiseName);
        EXPECT_EQ(ReadTextureRgba(fresh.Scene().NoiseTexture()), noise);
        if (!c.pictureTaken) {
            EXPECT_EQ(fresh.Document().Width(), 700);
            EXPECT_EQ(fresh.Document().Height(), 485);
            EXPECT_EQ(fresh.Scene().ImageTexture().Name(), pictureName);
            EXPECT_EQ(ReadTextureRgba(fresh.Scene().ImageTexture()), picture);
            EXPECT_EQ(fresh.Document().Table()->entries.get(), table);  // the same pattern
            EXPECT_EQ(DrawFrame(fresh), frame);
        } else {
            EXPECT_EQ(fresh.Document().Width(), c.width);
        }

        // Later moves say nothing more and build what the picture needs.
        for (int level : {60, 61, 90}) {
            fresh.Slider().SetPos(level);
            fresh.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
            fresh.FinishPendingRebuild();
            fresh.GLContext().MakeCurrent();
            ASSERT_EQ(ReadTextureRgba(fresh.Scene().NoiseTexture()),
                      FormulaTexels(fresh.Document().Width(), fresh.Document().Height(),
                                    fresh.Document().Table()->Entries(), level))
                << "level " << level;
        }
        EXPECT_EQ(messages.texts.size(), 1u);
    }
}

}  // namespace
}  // namespace quellix::test
