// The view's context on a real Mesa context: frames handed to the view, and
// what happens when the context cannot be made current or cannot draw.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>

#include "platform/Window.h"
#include "render/CGLContext.h"
#include "render/GL.h"

namespace quellix::test {
namespace {

class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(kWidth, kHeight);
        ASSERT_TRUE(context.Create(&hostWindow));
    }

    // Clears the frame to `colour` and hands it to the view.
    void DrawFrame(QRgb colour) {
        ASSERT_TRUE(context.MakeCurrent());
        glClearColor(qRed(colour) / 255.0f, qGreen(colour) / 255.0f, qBlue(colour) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        context.SwapBuffers();
    }

    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    QWidget host;
    CWnd hostWindow{&host};
    CGLContext context;
};

// Pixels of `image` that are not `colour`.
int PixelsOtherThan(const QImage& image, QRgb colour) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int other = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) other += (rgb.pixel(x, y) | 0xFF000000u) != colour;
    }
    return other;
}

TEST_F(GLContextTest, TheViewShowsEveryFrameAsItWasDrawn) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The view takes its context from the window's first composition.
    QOpenGLWidget* view = context.View();
    for (int wait = 0; wait < 200 && !view->isValid(); ++wait) QTest::qWait(10);
    ASSERT_TRUE(view->isValid());
    const QRgb colours[] = {qRgb(200, 30, 40), qRgb(10, 220, 90), qRgb(60, 70, 250)};
    for (int frame = 0; frame < 30; ++frame) {
        const QRgb colour = colours[frame % 3];
        DrawFrame(colour);
        // The view reads the frame in its own context (waiting for its fence).
        const QImage shown = view->grabFramebuffer();
        ASSERT_EQ(shown.size(), QSize(kWidth, kHeight) * host.devicePixelRatioF());
        ASSERT_EQ(PixelsOtherThan(shown, colour), 0) << "frame " << frame;
    }
    // Our context waits for the view's last read, and neither reported an error.
    ASSERT_TRUE(context.MakeCurrent());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

QOffscreenSurface* OurSurface(CGLContext& context) {
    if (!context.MakeCurrent()) return nullptr;
    return static_cast<QOffscreenSurface*>(QOpenGLContext::currentContext()->surface());
}

// A way for the context to stop working, and what brings it back (empty: nothing).
struct Failure {
    const char* name;
    std::function<std::function<void()>(CGLContext&)> cause;
    bool frameSurvives;  // the frame drawn before is still there once mended
};

const Failure kFailures[] = {
    {"surface lost",
     [](CGLContext& c) -> std::function<void()> {
         QOffscreenSurface* surface = OurSurface(c);
         QOpenGLContext::currentContext()->doneCurrent();
         surface->destroy();
         return [surface] { surface->create(); };
     },
     true},
    {"frame beyond what the driver can hold",
     [](CGLContext& c) -> std::function<void()> {
         GLint textureSize = 0;
         GLint renderbufferSize = 0;
         c.MakeCurrent();
         glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
         glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSize);
         QWidget* view = c.View();
         const QSize size = view->size();
         view->resize(std::max(textureSize, renderbufferSize) + 1, 8);
         return [view, size] { view->resize(size); };
     },
     false},
    {"view gone",
     [](CGLContext& c) -> std::function<void()> {
         delete c.View();
         return {};
     },
     false},
    {"released",
     [](CGLContext& c) -> std::function<void()> {
         c.Release();
         return {};
     },
     false},
};

TEST(GLContextFailure, SkipsTheWorkLeavesNoContextCurrentAndRecoversWhenMended) {
    const QRgb before = qRgb(255, 0, 0);
    const QRgb after = qRgb(0, 250, 0);
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.name);
        QWidget host;
        host.resize(64, 48);
        CWnd hostWindow(&host);
        CGLContext context;
        ASSERT_TRUE(context.Create(&hostWindow));
        ASSERT_TRUE(context.MakeCurrent());
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        context.SwapBuffers();

        // Qt leaves its own contexts current; work done regardless of a
        // failed MakeCurrent must not land in one of them.
        QOffscreenSurface otherSurface;
        otherSurface.create();
        QOpenGLContext other;
        ASSERT_TRUE(other.create());

        const std::function<void()> mend = failure.cause(context);
        ASSERT_TRUE(other.makeCurrent(&otherSurface));
        EXPECT_FALSE(context.MakeCurrent());
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
        context.SwapBuffers();  // nothing to hand over, nothing current
        EXPECT_TRUE(context.ReadFrame().isNull());

        if (!mend) {
            EXPECT_FALSE(context.MakeCurrent());
            continue;
        }
        mend();
        ASSERT_TRUE(context.MakeCurrent());
        EXPECT_EQ(QOpenGLContext::currentContext()->surface()->surfaceClass(), QSurface::Offscreen);
        const QImage kept = context.ReadFrame();
        ASSERT_FALSE(kept.isNull());
        EXPECT_EQ(kept.size(), QSize(64, 48));
        // The failed group drew nothing into the frame.
        if (failure.frameSurvives) {
            EXPECT_EQ(PixelsOtherThan(kept, before), 0);
        }
        context.MakeCurrent();
        glClearColor(0, 250 / 255.0f, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        context.SwapBuffers();
        EXPECT_EQ(PixelsOtherThan(context.ReadFrame(), after), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(GLContextRelease, TakesTheViewOutOfTheWindow) {
    QWidget host;
    host.resize(64, 48);
    CWnd hostWindow(&host);
    CGLContext context;
    ASSERT_TRUE(context.Create(&hostWindow));
    ASSERT_EQ(host.findChildren<QOpenGLWidget*>().size(), 1);
    context.Release();
    EXPECT_EQ(context.View(), nullptr);
    EXPECT_TRUE(host.findChildren<QOpenGLWidget*>().isEmpty());
    // Shown now, the window composes without GL.
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FALSE(context.MakeCurrent());
}

}  // namespace
}  // namespace quellix::test
