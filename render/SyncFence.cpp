#include "render/SyncFence.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <utility>

namespace {

// The current context's functions, when it can make fences.
QOpenGLExtraFunctions* CurrentSyncFunctions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context && SyncFence::Supported(*context) ? context->extraFunctions() : nullptr;
}

}  // namespace

SyncFence::SyncFence(SyncFence&& other) noexcept : m_sync(std::exchange(other.m_sync, nullptr)) {}

SyncFence& SyncFence::operator=(SyncFence&& other) noexcept {
    if (this != &other) {
        Delete();
        m_sync = std::exchange(other.m_sync, nullptr);
    }
    return *this;
}

SyncFence::~SyncFence() { Delete(); }

bool SyncFence::Supported(QOpenGLContext& context) {
    const QSurfaceFormat format = context.format();
    return format.version() >= qMakePair(3, 2) || context.hasExtension("GL_ARB_sync");
}

SyncFence SyncFence::Insert() {
    QOpenGLExtraFunctions* gl = CurrentSyncFunctions();
    return SyncFence(gl ? gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr);
}

void SyncFence::WaitOnServer() const {
    if (!m_sync) return;
    if (QOpenGLExtraFunctions* gl = CurrentSyncFunctions())
        gl->glWaitSync(m_sync, 0, GL_TIMEOUT_IGNORED);
}

void SyncFence::Delete() {
    if (!m_sync) return;
    // Without a current context the fence is left to the share group, which
    // frees it when its last context goes.
    if (QOpenGLExtraFunctions* gl = CurrentSyncFunctions()) gl->glDeleteSync(m_sync);
    m_sync = nullptr;
}
