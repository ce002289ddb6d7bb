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
// of GL work starts with MakeCurrent.
#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <memory>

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
    // whole area in device pixels. Does nothing without a context.
    void MakeCurrent();
    // Presents the frame drawn since MakeCurrent in the view.
    void SwapBuffers();

    // The frame as last drawn, in device pixels (makes the context current).
    QImage ReadFrame();
    // The view that shows the frames.
    QOpenGLWidget* View() const;

private:
    void Release();
    void EnsureFrameSize();

    std::unique_ptr<QOpenGLContext> m_hRC;              // the rendering context
    std::unique_ptr<QOffscreenSurface> m_hDC;           // its surface
    std::unique_ptr<QOpenGLFramebufferObject> m_frame;  // what it draws into
    CWnd* m_hWnd = nullptr;                             // the host control
    QPointer<QWidget> m_view;                           // shows the frames
};
