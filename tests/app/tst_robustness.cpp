// The main dialog under long use and when memory runs short: thousands of
// rebuilds and loads in one process, and allocation failures injected at each
// buffer the commands allocate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" void __sanitizer_purge_allocator();
#endif
#include <string>

#include "app/Messages.h"
#include "image/BmpLoader.h"
#include "image/PictureMessages.h"
#include "seams/Allocation.h"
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

long ResidentBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks in its quarantine; they are its
    // memory, not the program's.
    __sanitizer_purge_allocator();
#endif
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class Robustness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create()); }
    void TearDown() override { FailAllocationAfter(-1); }

    void MoveSliderTo(int level) {
        dlg.Slider().SetPos(level);
        dlg.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
        dlg.FinishPendingRebuild();
    }

    MessageRecorder messages;
    FileChooserStub chooser;
    TestQuellixDlg dlg;
    TempDir files;
};

TEST_F(Robustness, ThousandsOfRebuildsAndLoadsLeaveEverythingWorking) {
    const auto good = BmpWriter(701, 487)
                          .Rows(SmoothRows(701, 487))
                          .File();  // odd rows: padded picture, packed texels
    const auto goodPath = files.Write("good.bmp", good);
    const auto refusedPath = files.Write("refused.bmp", BmpWriter(200, 150).BitCount(16).File());

    long residentAfterWarmUp = 0;
    int loads = 0;
    for (int step = 0; step < 5000; ++step) {
        MoveSliderTo(step % 2 == 0 ? 49 : 51);
        if (step % 25 == 0 && loads < 200) {
            chooser.Choose(loads % 2 == 0 ? goodPath : refusedPath);
            dlg.OnBnClickedOk();
            ASSERT_TRUE(dlg.WaitForLoad());
            ++loads;
        }
        if (step % 50 == 0) dlg.OnTimer(0);
        // Past the first twenty loads: by then the reading thread's stack and
        // heap arena have been set up and are reused.
        if (step == 500) residentAfterWarmUp = ResidentBytes();
    }
    ASSERT_EQ(loads, 200);
    // Every refused file said so once; nothing else was shown.
    EXPECT_EQ(messages.texts.size(), 100u);
    for (const std::string& text : messages.texts) ASSERT_EQ(text, "Onlys supports 24 bit BMPs");

    const long grown = ResidentBytes() - residentAfterWarmUp;
    RecordProperty("resident_growth_bytes", std::to_string(grown));
#if defined(__SANITIZE_ADDRESS__)
    // Besides: the sanitizer's shadow of the pictures' buffers that came and
    // went (an eighth of their bytes) stays resident.
    EXPECT_LT(grown, 32L * 1024 * 1024);
#else
    EXPECT_LT(grown, 5L * 1024 * 1024);
#endif

    dlg.GLContext().MakeCurrent();
    LinkProgram();
    EXPECT_TRUE(dlg.Scene().Shader()->BindTexture(dlg.Scene().NoiseTexture(), "NoiseTexture"));
    EXPECT_TRUE(dlg.Scene().Shader()->BindTexture(dlg.Scene().ImageTexture(), "ImageTexture"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(dlg.Document().Width(), 701);
    const FrameDifference diff = DifferenceFromModel(dlg, PictureOf(good));
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

TEST_F(Robustness, ShortMemoryAtEachBufferOfLoadBmpIsACleanFailure) {
    const auto good = BmpWriter(64, 32).File();
    const auto path = files.Write("good.bmp", good);
    // Load BMP allocates, in order: the pixel buffer, the new picture's random
    // table, the band of texels on their way to the driver (made anew for a
    // new size). Without the first two the picture is refused; without the
    // band it is shown over the old displacement.
    struct Case {
        const char* buffer;
        int successesBefore;
        std::vector<std::string> messages;
        std::int32_t width;  // the picture size afterwards
    };
    const Case cases[] = {
        {"pixel buffer", 0, {"good.bmp: " + std::string(kOutOfMemoryMessage)}, 700},
        {"random table", 1, {"good.bmp: " + std::string(kOutOfMemoryMessage)}, 700},
        {"texel buffer", 2, {messages::kTextureLoadingFailed}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        TestQuellixDlg fresh;
        ASSERT_TRUE(fresh.Create());
        messages.texts.clear();
        fresh.GLContext().MakeCurrent();
        const TextureImage picture = ReadTexture(fresh.Scene().ImageTexture());
        const RandomTable* table = fresh.Document().Table();
        chooser.Choose(path);
        FailAllocationAfter(c.successesBefore);
        fresh.OnBnClickedOk();
        ASSERT_TRUE(fresh.WaitForLoad());
        FailAllocationAfter(-1);
        EXPECT_EQ(messages.texts, c.messages);
        EXPECT_EQ(fresh.Document().Width(), c.width);
        ASSERT_NE(fresh.Document().Table(), nullptr);
        if (c.width == 700) {
            // The old picture stays, with its pattern.
            EXPECT_EQ(fresh.Document().Table(), table);
            fresh.GLContext().MakeCurrent();
            const TextureImage shown = ReadTexture(fresh.Scene().ImageTexture());
            EXPECT_EQ(shown.width, picture.width);
            EXPECT_EQ(shown.height, picture.height);
            EXPECT_EQ(shown.bgr, picture.bgr);
        }
        EXPECT_TRUE(fresh.Scene().NoiseTexture().IsCreated());  // a displacement is still there

        // The next slider move builds what is missing.
        fresh.Slider().SetPos(60);
        fresh.OnHScroll(SB_THUMBTRACK, 60, nullptr);
        fresh.FinishPendingRebuild();
        EXPECT_TRUE(fresh.Document().Table() != nullptr);
        fresh.GLContext().MakeCurrent();
        const TextureImage noise = ReadTexture(fresh.Scene().NoiseTexture());
        EXPECT_EQ(noise.width, c.width);
    }
}

TEST_F(Robustness, ShortMemoryForTheQuadLeavesNothingToDraw) {
    CQuad quad;
    FailAllocationAfter(0);
    EXPECT_FALSE(quad.Create());
    EXPECT_EQ(quad.Count(), 0);
    quad.Draw();  // draws no vertex, touches no memory
}

}  // namespace
}  // namespace quellix::test
