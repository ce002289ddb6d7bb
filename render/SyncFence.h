// A GL fence sync object: signalled once every command issued before it, in
// the context that inserted it, has completed. Fences belong to the share
// group, so one context can wait on a fence another inserted.
#pragma once

#include "render/GL.h"

class QOpenGLContext;

class SyncFence {
public:
    SyncFence() = default;
    SyncFence(SyncFence&& other) noexcept;
    SyncFence& operator=(SyncFence&& other) noexcept;
    SyncFence(const SyncFence&) = delete;
    SyncFence& operator=(const SyncFence&) = delete;
    // Deletes the fence; a context of its share group must be current.
    ~SyncFence();

    // True when `context` can make fences (GL 3.2 or GL_ARB_sync).
    static bool Supported(QOpenGLContext& context);
    // A fence after the commands issued so far in the current context; empty
    // when the context cannot make one. Another context may wait on it only
    // once it has been flushed.
    static SyncFence Insert();

    // Makes the current context's later commands wait until the fence is
    // signalled; the wait is on the driver's side, the caller does not block.
    // Nothing happens for an empty fence.
    void WaitOnServer() const;

    explicit operator bool() const { return m_sync != nullptr; }

private:
    explicit SyncFence(GLsync sync) : m_sync(sync) {}
    void Delete();

    GLsync m_sync = nullptr;
};
