/*
 * Sets fixed-function defaults and queries the texture limit, both on whichever context is
 * current.
 */
#include "render/GLState.h"

#include "render/GL.h"

namespace quellix {

void SetUpFixedFunctionState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::int32_t MaxTextureSize() {
    // Stays 0 if the query fails and writes nothing.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? size : 0;
}

}  // namespace quellix
