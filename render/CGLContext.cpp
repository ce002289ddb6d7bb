#include "render/CGLContext.h"

#include <QCoreApplication>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <utility>

#include "platform/Window.h"
#include "render/GL.h"
#include "render/SyncFence.h"

namespace {

using quellix::GLFunctions;
using quellix::GLProcLookup;
using quellix::SyncFence;

// The entry points of a context Qt made, looked up through it.
GLProcLookup LookupIn(QOpenGLContext* context) {
    return [context](const char* name) {
        return reinterpret_cast<void*>(context->getProcAddress(name));
    };
}

// Shows the frames of a CGLContext: copies its framebuffer's colour texture
// (shared between the contexts) into the widget's own framebuffer.
class FrameView final : public QOpenGLWidget {
public:
    explicit FrameView(QWidget* parent) : QOpenGLWidget(parent) {
        // Like the static control it stands for, the view never takes the keyboard.
        setFocusPolicy(Qt::NoFocus);
    }

    ~FrameView() override {
        if (!context()) return;
        // Our framebuffer object belongs to this widget's context.
        makeCurrent();
        if (m_readFramebuffer != 0) m_gl.glDeleteFramebuffers(1, &m_readFramebuffer);
        m_drawn = {};
        m_read = {};
        doneCurrent();
    }

    // A new frame in `texture`, complete once `drawn` is signalled (empty:
    // complete already). A frame not shown yet is dropped for it.
    void SetFrame(GLuint texture, QSize size, SyncFence drawn) {
        m_frameTexture = texture;
        m_frameSize = size;
        m_drawn = std::move(drawn);
        update();
    }

    // Signalled once the view has read the last frame it showed; empty when
    // it has not read one since the last call.
    SyncFence TakeReadFence() { return std::move(m_read); }

    // Deletes the fences now, in whichever context of the group is current.
    void DropFences() {
        m_drawn = {};
        m_read = {};
    }

protected:
    void initializeGL() override { m_gl.Load(LookupIn(context())); }

    void paintGL() override {
        if (m_frameTexture == 0 || !m_gl.HasFramebuffers()) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        // Read the frame only once the commands that drew it have completed.
        m_drawn.WaitOnServer(m_gl);
        m_drawn = {};
        if (m_readFramebuffer == 0) m_gl.glGenFramebuffers(1, &m_readFramebuffer);
        m_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        m_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                    m_frameTexture, 0);
        m_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        const QSize target = size() * devicePixelRatioF();
        m_gl.glBlitFramebuffer(0, 0, m_frameSize.width(), m_frameSize.height(), 0, 0,
                               target.width(), target.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        // The next frame is drawn into the same texture: it waits for this read.
        m_read = SyncFence::Insert(m_gl);
        glFlush();
    }

private:
    GLFunctions m_gl;  // this widget's context's
    GLuint m_frameTexture = 0;
    QSize m_frameSize;
    GLuint m_readFramebuffer = 0;
    SyncFence m_drawn;  // the shown frame's commands complete
    SyncFence m_read;   // the view's read of it complete
};

FrameView* AsFrameView(const QPointer<QWidget>& view) {
    return static_cast<FrameView*>(view.data());
}

}  // namespace

CGLContext::CGLContext() = default;

void CGLContext::PrepareProcess() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(16);
    QSurfaceFormat::setDefaultFormat(format);
    // Our context and the view's share textures.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

CGLContext::~CGLContext() { Release(); }

bool CGLContext::Create(CWnd* window) {
    Release();
    m_hWnd = window;
    QWidget* host = window ? window->GetSafeHwnd() : nullptr;
    if (!host) return false;

    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->setShareContext(QOpenGLContext::globalShareContext());
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    if (!context->create() || !surface->isValid() || !context->makeCurrent(surface.get())) {
        // Without GL the dialog goes on without a view; the extension check says why.
        return false;
    }
    m_hRC = std::move(context);
    m_hDC = std::move(surface);
    m_functions.Load(LookupIn(m_hRC.get()));

    auto* view = new FrameView(host);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The layout acts once the dialog is shown; the frame is sized before that.
    view->setGeometry(host->rect());
    m_view = view;
    // The view goes before this object does (Release).
    QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [this] {
        if (std::function<void()> call = std::exchange(m_onScreen, {})) call();
    });

    return MakeCurrent() && glGetError() == GL_NO_ERROR;
}

QSize CGLContext::ViewSizeInDevicePixels() const {
    const qreal ratio = m_view->devicePixelRatioF();
    return {qMax(1, qRound(m_view->width() * ratio)), qMax(1, qRound(m_view->height() * ratio))};
}

void CGLContext::EnsureFrameSize() {
    const QSize size = ViewSizeInDevicePixels();
    if (m_frame && m_frame->size() == size) return;
    // A frame of another size has to be drawn again.
    m_bFrameShown = false;
    m_frame.reset();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    format.setInternalTextureFormat(GL_RGBA8);
    m_frame = std::make_unique<QOpenGLFramebufferObject>(size, format);
    if (!m_frame->isValid()) m_frame.reset();
}

bool CGLContext::MakeCurrent() {
    if (m_hRC && m_view && m_hRC->makeCurrent(m_hDC.get())) {
        EnsureFrameSize();
        if (m_frame && m_frame->bind()) {
            glViewport(0, 0, m_frame->width(), m_frame->height());
            // The frame may be drawn into: not before the view has read the last one.
            AsFrameView(m_view)->TakeReadFence().WaitOnServer(m_functions);
            return true;
        }
    }
    // Whatever the view shows may be gone with the context or its surface.
    m_bFrameShown = false;
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    return false;
}

bool CGLContext::NeedsFrame() const {
    return m_hRC && m_view &&
           (!m_bFrameShown || !m_frame || m_frame->size() != ViewSizeInDevicePixels());
}

void CGLContext::SwapBuffers() {
    if (!m_hRC || !m_frame || !m_view || QOpenGLContext::currentContext() != m_hRC.get()) return;
    // The view's context may read the frame once the commands that drew it
    // have completed; a flush alone only submits them. The fence must be
    // flushed too before another context waits on it.
    SyncFence drawn = SyncFence::Insert(m_functions);
    if (drawn) {
        glFlush();
    } else {
        glFinish();
    }
    AsFrameView(m_view)->SetFrame(m_frame->texture(), m_frame->size(), std::move(drawn));
    m_bFrameShown = true;
    ++m_nFramesPresented;
}

void CGLContext::WhenOnScreen(std::function<void()> call) {
    m_onScreen = {};
    if (!call) return;
    if (!m_view || !m_view->isVisible() || m_view->window()->isMinimized()) {
        call();
        return;
    }
    m_onScreen = std::move(call);
}

QImage CGLContext::ReadFrame() {
    if (!MakeCurrent()) return {};
    return m_frame->toImage(true);
}

QOpenGLWidget* CGLContext::View() const { return AsFrameView(m_view); }

void CGLContext::DescribeView(std::string_view name, std::string_view description) {
    if (!m_view) return;
    m_view->setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    m_view->setAccessibleDescription(
        QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size())));
}

void CGLContext::Release() {
    if (m_hRC) {
        // The framebuffer belongs to our context: release it while current.
        // The fences go with it, in our context: the view's may never have
        // been made.
        m_hRC->makeCurrent(m_hDC.get());
        if (m_view) AsFrameView(m_view)->DropFences();
        m_frame.reset();
        m_hRC->doneCurrent();
    }
    m_functions = {};
    m_bFrameShown = false;
    m_hRC.reset();
    m_hDC.reset();
    delete m_view.data();
    m_hWnd = nullptr;
}
