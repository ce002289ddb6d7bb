// The OpenGL context of the dialog's view.
//
// The context is ours: made at Create, before the dialog is shown, and kept
// until the object is destroyed, so initialisation can build GL objects at
// once. It draws into a framebuffer of its own, the size of the view in
// device pixels. The view itself is a QOpenGLWidget over the host control;
// presenting a frame (SwapBuffers) copies that framebuffer into the view,
// which Qt then composes into the window. Our context shares its objects with
// every context of the process, the view's included.
//
// Qt makes its own contexts current while it composes windows, so every group
// of GL work starts with MakeCurrent, and is skipped when that fails.
//
// A frame reaches the view only once the commands that drew it have completed
// (a fence the view's context waits on before it reads), and the next frame is
// drawn only once the view has finished reading the last (a fence back).
#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "render/GLFunctions.h"

class CWnd;
class QOpenGLWidget;

class CGLContext {
public:
    CGLContext();
    CGLContext(const CGLContext&) = delete;
    CGLContext& operator=(const CGLContext&) = delete;
    ~CGLContext();

    // Sets the format every GL surface of the process gets: RGBA, double
    // buffered, depth 16, compatibility profile, and lets contexts share
    // their objects. Must run before the application object exists.
    static void PrepareProcess();

    // Creates the context and the view over `window`, and makes the context
    // current. True when a context came up and GL reports no error.
    bool Create(CWnd* window);
    // Makes the context current, drawing into the frame over the view's
    // whole area in device pixels. False when there is no context or view,
    // the context cannot be made current (its surface or the context itself
    // lost) or the frame cannot be made; then no context is current at all, so
    // GL calls made regardless go nowhere rather than into one of Qt's.
    bool MakeCurrent();
    // Presents the frame drawn since MakeCurrent in the view. Does nothing
    // unless this context is current.
    void SwapBuffers();
    // True when the view has no frame of its size to show: none presented
    // yet, the view's size or pixel density changed since, the context or its
    // surface was lost, or the frame was invalidated.
    bool NeedsFrame() const;
    // What the view shows is to be drawn again (nothing is drawn now).
    void InvalidateFrame() { m_bFrameShown = false; }
    // The size of the frame MakeCurrent made, in device pixels (empty without one).
    QSize FrameSize() const { return m_frame ? m_frame->size() : QSize(); }
    // Frames presented since the context was made.
    std::uint64_t FramesPresented() const { return m_nFramesPresented; }
    // Runs `call` once, on the UI thread, when the frame presented last is
    // on the screen: the view's window composed with it (at once when the
    // view is not shown, where no composition comes). A call still waiting
    // is replaced; an empty one only drops it.
    void WhenOnScreen(std::function<void()> call);

    // The frame as last drawn, in device pixels (makes the context current);
    // a null image when it cannot.
    QImage ReadFrame();
    // The view that shows the frames.
    QOpenGLWidget* View() const;
    // What screen readers say of the view.
    void DescribeView(std::string_view name, std::string_view description);

    // Destroys the context and takes the view out of the window, which then
    // composes as a plain window, as when no context came up. Qt composes a
    // window holding a GL view with shaders of its own: on a driver without
    // them the view has to go.
    void Release();

private:
    QSize ViewSizeInDevicePixels() const;
    void EnsureFrameSize();

    std::unique_ptr<QOpenGLContext> m_hRC;              // the rendering context
    std::unique_ptr<QOffscreenSurface> m_hDC;           // its surface
    std::unique_ptr<QOpenGLFramebufferObject> m_frame;  // what it draws into
    CWnd* m_hWnd = nullptr;                             // the host control
    QPointer<QWidget> m_view;                           // shows the frames
    quellix::GLFunctions m_functions;                   // the context's own
    bool m_bFrameShown = false;  // the view holds a frame of its size drawn here
    std::uint64_t m_nFramesPresented = 0;
    std::function<void()> m_onScreen;  // waits for the view's next composition
};
