// The shader-object entry points, looked up by name once the view's context
// is current, and kept in one table for the whole process.
//
// The list below is the one place the fourteen names appear; it expands into
// the table's slots and into the lookup, in this order. Slots 8, 11 and 13
// are never called but must still resolve. Every caller checks its slot for
// null and skips the call when it is.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "render/GL.h"

#define QUELLIX_SHADER_ENTRY_POINTS(X)                           \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)   \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                   \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)               \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                 \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)       \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)               \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                   \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)   \
    X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)     \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                     \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                     \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)

namespace quellix {

// Looks an entry point up by name; null when the driver does not offer it.
using GLProcLookup = std::function<void*(const char* name)>;

}  // namespace quellix

class CGLExtensions {
public:
#define QUELLIX_DECLARE_SLOT(type, name) type name = nullptr;
    QUELLIX_SHADER_ENTRY_POINTS(QUELLIX_DECLARE_SLOT)
#undef QUELLIX_DECLARE_SLOT

    // Looks the names up in slot order, storing each result. At the first
    // name that does not resolve, `failedName` gets that name and the result
    // is false; later slots keep what they held.
    bool Load(std::optional<std::string>& failedName);
    // The same through `lookup`, for a context Qt does not know (rendering
    // without a window).
    bool LoadFrom(const quellix::GLProcLookup& lookup, std::optional<std::string>& failedName);

    // Test seam: replaces the lookup (by default the current context's);
    // an empty function restores it. Returns the previous one.
    static quellix::GLProcLookup SetLookup(quellix::GLProcLookup lookup);
};

namespace quellix {

// The lookup Load uses: the test seam's when one is set, else the current
// Qt context's.
GLProcLookup CurrentContextProcLookup();

}  // namespace quellix

// The process-wide table, every slot null until loaded.
CGLExtensions& GetGLExtensions();
