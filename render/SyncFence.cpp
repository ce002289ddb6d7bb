/*
 * Owns at most one fence, moved together with the function table that made it, so that deletion
 * goes through that same table.
 */
#include "render/SyncFence.h"

#include <utility>

namespace quellix {

SyncFence::SyncFence(SyncFence&& other) noexcept
    : m_sync(std::exchange(other.m_sync, nullptr)), m_gl(std::exchange(other.m_gl, nullptr)) {}

SyncFence& SyncFence::operator=(SyncFence&& other) noexcept {
    if (this != &other) {
        // The fence held so far is deleted before its handle is overwritten, or it would leak.
        Delete();
        m_sync = std::exchange(other.m_sync, nullptr);
        m_gl = std::exchange(other.m_gl, nullptr);
    }
    return *this;
}

SyncFence::~SyncFence() { Delete(); }

SyncFence SyncFence::Insert(const GLFunctions& gl) {
    if (!gl.HasSync()) return {};
    // A null result from glFenceSync leaves the object empty, so waiting and deleting skip it.
    return {gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), &gl};
}

void SyncFence::WaitOnServer(const GLFunctions& gl) const {
    // Calls through the waiting context's table, not the inserting one's in m_gl.
    if (m_sync && gl.HasSync()) gl.glWaitSync(m_sync, 0, GL_TIMEOUT_IGNORED);
}

void SyncFence::Delete() {
    if (m_sync && m_gl) m_gl->glDeleteSync(m_sync);
    m_sync = nullptr;
    m_gl = nullptr;
}

}  // namespace quellix
