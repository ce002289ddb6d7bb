// A GL fence sync object: signalled once every command issued before it, in
// the context that inserted it, has completed. Fences belong to the share
// group, so one context can wait on a fence another inserted.
#pragma once

#include "render/GLFunctions.h"

namespace quellix {

class SyncFence {
public:
    SyncFence() = default;
    SyncFence(SyncFence&& other) noexcept;
    SyncFence& operator=(SyncFence&& other) noexcept;
    SyncFence(const SyncFence&) = delete;
    SyncFence& operator=(const SyncFence&) = delete;
    // Deletes the fence; a context of its share group must be current (else
    // the group frees it with its last context).
    ~SyncFence();

    // A fence after the commands issued so far in the current context, whose
    // functions `gl` holds (and must outlive the fence); empty when the
    // context cannot make one. Another context may wait on it only once it
    // has been flushed.
    static SyncFence Insert(const GLFunctions& gl);
    // Makes the current context's later commands wait until the fence is
    // signalled; the wait is on the driver's side, the caller does not block.
    // Nothing happens for an empty fence.
    void WaitOnServer(const GLFunctions& gl) const;

    explicit operator bool() const { return m_sync != nullptr; }

private:
    SyncFence(GLsync sync, const GLFunctions* gl) : m_sync(sync), m_gl(gl) {}
    void Delete();

    GLsync m_sync = nullptr;
    const GLFunctions* m_gl = nullptr;
};

}  // namespace quellix
