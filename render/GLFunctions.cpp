/*
 * Fills a table of GL pointers by expanding the header's function lists, once to look each name up
 * and once to test it for null.
 */
#include "render/GLFunctions.h"

#include <cstdio>
#include <cstring>

namespace quellix {
namespace {

// GL 3.2 or the extension, read from the current context itself.
bool CurrentContextHasSync() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    // "4.6.0" gives 4 and 6 and passes; "3.1" fails the comparison, and text that does not start
    // with a number fails the parse, so both fall through to the extension string.
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 2))) {
        return true;
    }
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_sync") != nullptr;
}

}  // namespace

// The table is cleared first, so an empty lookup leaves every pointer null rather than one from an
// earlier context.
void GLFunctions::Load(const GLProcLookup& lookup) {
    *this = {};
    if (!lookup) return;
#define QUELLIX_LOAD_FUNCTION(type, name) name = reinterpret_cast<type>(lookup(#name));
    QUELLIX_FRAMEBUFFER_FUNCTIONS(QUELLIX_LOAD_FUNCTION)
    if (CurrentContextHasSync()) {
        QUELLIX_SYNC_FUNCTIONS(QUELLIX_LOAD_FUNCTION)
    }
#undef QUELLIX_LOAD_FUNCTION
}

bool GLFunctions::HasFramebuffers() const {
// Each entry appends one && term to the leading true, so a single missing function makes its whole
// group count as absent.
#define QUELLIX_PRESENT(type, name) &&name != nullptr
    return true QUELLIX_FRAMEBUFFER_FUNCTIONS(QUELLIX_PRESENT);
}

bool GLFunctions::HasSync() const { return true QUELLIX_SYNC_FUNCTIONS(QUELLIX_PRESENT); }
#undef QUELLIX_PRESENT

}  // namespace quellix
