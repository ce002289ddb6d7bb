// The GL functions newer than 1.1 that the program calls, other than the
// shader entry points (CGLExtensions): framebuffers, blits and fence syncs.
//
// Every context the program draws with (the view's, Qt's widget context that
// shows its frames, the one without a window) reaches them one way: a table
// filled from that context's own lookup. GL 1.1 is linked directly.
#pragma once

#include "render/CGLExtensions.h"
#include "render/GL.h"

#define QUELLIX_FRAMEBUFFER_FUNCTIONS(X)                           \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)   \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)               \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)         \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)               \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)         \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)

#define QUELLIX_SYNC_FUNCTIONS(X)      \
    X(PFNGLFENCESYNCPROC, glFenceSync) \
    X(PFNGLWAITSYNCPROC, glWaitSync)   \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

namespace quellix {

class GLFunctions {
public:
#define QUELLIX_DECLARE_FUNCTION(type, name) type name = nullptr;
    QUELLIX_FRAMEBUFFER_FUNCTIONS(QUELLIX_DECLARE_FUNCTION)
    QUELLIX_SYNC_FUNCTIONS(QUELLIX_DECLARE_FUNCTION)
#undef QUELLIX_DECLARE_FUNCTION

    // Fills the table from the current context through `lookup`. Fence
    // functions are taken only from a context that has them (GL 3.2 or
    // GL_ARB_sync): some drivers resolve any name, offered or not.
    void Load(const GLProcLookup& lookup);

    bool HasFramebuffers() const;
    bool HasSync() const;
};

}  // namespace quellix
