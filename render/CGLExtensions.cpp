/*
 * Fills a table of shader entry points by asking a lookup for each name; the lookup is either the
 * one set by SetLookup or the Qt context current when the name is asked for.
 */
#include "render/CGLExtensions.h"

#include <QOpenGLContext>
#include <utility>

using quellix::GLProcLookup;

namespace {

// Empty until SetLookup fills it; while empty, the current context is asked instead.
GLProcLookup& Lookup() {
    static GLProcLookup lookup;
    return lookup;
}

void* CurrentContextLookup(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

bool CGLExtensions::Load(std::optional<std::string>& failedName) {
    return LoadFrom(quellix::CurrentContextProcLookup(), failedName);
}

// If the third name fails, the first two slots hold new pointers, the third is null and the rest
// are untouched.
bool CGLExtensions::LoadFrom(const GLProcLookup& resolve, std::optional<std::string>& failedName) {
    failedName.reset();
#define QUELLIX_LOAD_SLOT(type, name)              \
    name = reinterpret_cast<type>(resolve(#name)); \
    if (name == nullptr) {                         \
        failedName = #name;                        \
        return false;                              \
    }
    QUELLIX_SHADER_ENTRY_POINTS(QUELLIX_LOAD_SLOT)
#undef QUELLIX_LOAD_SLOT
    return true;
}

GLProcLookup quellix::CurrentContextProcLookup() {
    // Returned by value, so a later SetLookup does not change a lookup already handed out.
    if (const GLProcLookup& lookup = Lookup()) return lookup;
    return CurrentContextLookup;
}

GLProcLookup CGLExtensions::SetLookup(GLProcLookup lookup) {
    return std::exchange(Lookup(), std::move(lookup));
}

CGLExtensions& GetGLExtensions() {
    // Lives until the process ends, like the entry points it holds.
    static CGLExtensions table;
    return table;
}
