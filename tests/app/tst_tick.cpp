// The main dialog's tick on a real Mesa context: the program is linked once
// it is complete and again only when its shaders change, both samplers are
// bound before every draw, and a tick without a usable context draws nothing
// and leaves the next tick to draw.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "render/CGLExtensions.h"
#include "support/DialogFrames.h"
#include "support/Pictures.h"
#include "support/Seams.h"
#include "support/TestQuellixDlg.h"

namespace quellix::test {
namespace {

// What the dialog asked of the driver: links, and sampler lookups by name.
struct DriverLog {
    int links = 0;
    std::vector<std::string> samplers;
};

DriverLog g_log;
PFNGLLINKPROGRAMARBPROC g_link = nullptr;
PFNGLGETUNIFORMLOCATIONARBPROC g_location = nullptr;

void RecordLink(GLhandleARB program) {
    ++g_log.links;
    g_link(program);
}

GLint RecordLocation(GLhandleARB program, const GLcharARB* name) {
    g_log.samplers.emplace_back(name);
    return g_location(program, name);
}

// The driver's own entry points, with the link and the sampler lookup recorded.
void* RecordingLookup(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    void* real = context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
    if (std::strcmp(name, "glLinkProgramARB") == 0) {
        g_link = reinterpret_cast<PFNGLLINKPROGRAMARBPROC>(real);
        return reinterpret_cast<void*>(&RecordLink);
    }
    if (std::strcmp(name, "glGetUniformLocationARB") == 0) {
        g_location = reinterpret_cast<PFNGLGETUNIFORMLOCATIONARBPROC>(real);
        return reinterpret_cast<void*>(&RecordLocation);
    }
    return real;
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = {};
        ASSERT_TRUE(dlg.Create());
    }

    FrameDifference FromModel() { return DifferenceFromModel(dlg, BuiltInPicture()); }

    MessageRecorder messages;
    ProcLookupStub driver{&RecordingLookup};
    TestQuellixDlg dlg;
};

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(Tick, LinksOnceTheProgramIsCompleteAndAgainOnlyWhenItsShadersChange) {
    EXPECT_EQ(g_log.links, 1) << "not linked at initialisation";
    for (int tick = 0; tick < 300; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(g_log.links, 1);
    const FrameDifference linkedOnce = FromModel();
    EXPECT_LE(linkedOnce.fractionOver, kOutlierShare) << "mean " << linkedOnce.meanAbs;

    // A second shader in the program (a helper function, so the program
    // still links): the next frame drawn links, and only that one.
    dlg.GLContext().MakeCurrent();
    ASSERT_TRUE(
        dlg.Scene().Shader()->CompileSource(Bytes("vec4 Unused() { return vec4(0.0); }\n")));
    EXPECT_EQ(g_log.links, 1);
    const FrameDifference relinked = FromModel();
    EXPECT_EQ(g_log.links, 2);
    for (int tick = 0; tick < 10; ++tick) DrawFrame(dlg);
    EXPECT_EQ(g_log.links, 2);
    EXPECT_LE(relinked.fractionOver, kOutlierShare) << "mean " << relinked.meanAbs;
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Tick, BindsBothSamplersInOrderBeforeEveryDraw) {
    g_log.samplers.clear();
    for (int tick = 0; tick < 3; ++tick) DrawFrame(dlg);
    const std::vector<std::string> twice = {"NoiseTexture", "ImageTexture", "NoiseTexture",
                                            "ImageTexture"};
    std::vector<std::string> expected;
    for (int frame = 0; frame < 3; ++frame)
        expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(g_log.samplers, expected);

    // A link sets both samplers back to unit 0; the next frame alone must
    // point them at their textures again.
    dlg.GLContext().MakeCurrent();
    LinkProgram();
    dlg.GLContext().InvalidateFrame();
    dlg.OnTimer(0);
    const QImage frame = dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32);
    const FrameDifference diff =
        CompareFrames(frame, ExpectedFrame(dlg, BuiltInPicture()), kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
}

TEST_F(Tick, WithoutAUsableContextDrawsNothingAndTheNextTickDraws) {
    dlg.Slider().SetPos(0);
    dlg.OnHScroll(SB_THUMBTRACK, 0, nullptr);
    const QImage atZero = DrawFrame(dlg);
    const std::uint64_t presented = dlg.GLContext().FramesPresented();

    // The context's surface goes: the context cannot be made current.
    ASSERT_TRUE(dlg.GLContext().MakeCurrent());
    QOpenGLContext* ours = QOpenGLContext::currentContext();
    auto* surface = static_cast<QOffscreenSurface*>(ours->surface());
    ours->doneCurrent();
    surface->destroy();
    // Meanwhile the view wants a frame (as when it is resized): the ticks try.
    dlg.GLContext().InvalidateFrame();
    for (int tick = 0; tick < 3; ++tick) dlg.OnTimer(0);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_EQ(dlg.GLContext().FramesPresented(), presented);

    // Back again: the next tick draws the frame.
    surface->create();
    dlg.OnTimer(0);
    EXPECT_EQ(dlg.GLContext().FramesPresented(), presented + 1);
    const QImage again = dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(again, atZero);
    const FrameDifference diff =
        CompareFrames(again, ExpectedFrame(dlg, BuiltInPicture()), kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace quellix::test
