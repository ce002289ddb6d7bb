#include "oracle/HeadlessGLContext.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "seams/LeakCheck.h"

namespace {

// Whole words of an extension list.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

std::string Failed(const char* step) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", step,
                  static_cast<unsigned>(eglGetError()));
    return text;
}

}  // namespace

namespace quellix {

HeadlessGLContext::~HeadlessGLContext() { Release(); }

bool HeadlessGLContext::Create(std::string& error) {
    Release();
    // What the driver allocates while it starts and keeps until exit is no
    // leak of ours (and under LeakSanitizer it stays loaded to be named).
    const SystemAllocationScope systemAllocations;
    // Client extensions are asked of no display; an EGL without them has no
    // surfaceless platform either.
    if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                      "EGL_MESA_platform_surfaceless")) {
        error = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
        error = Failed("eglGetPlatformDisplay");
        return false;
    }
    if (!eglInitialize(m_display, nullptr, nullptr)) {
        error = Failed("eglInitialize");
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    const char* extensions = eglQueryString(m_display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !HasExtension(extensions, "EGL_KHR_create_context")) {
        error = "EGL cannot make a context without a surface";
        Release();
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = Failed("eglBindAPI(EGL_OPENGL_API)");
        Release();
        return false;
    }
    // Nothing is drawn to an EGL surface, so no config is needed where EGL allows that.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(m_display, wanted, &config, 1, &count) || count < 1) {
            error = Failed("eglChooseConfig");
            Release();
            return false;
        }
    }
    // The quad and the matrices are fixed-function: the compatibility profile.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT) {
        error = Failed("eglCreateContext");
        Release();
        return false;
    }
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
        error = Failed("eglMakeCurrent");
        Release();
        return false;
    }
    return true;
}

GLProcLookup HeadlessGLContext::Lookup() {
    return [](const char* name) -> void* {
        if (eglGetCurrentContext() == EGL_NO_CONTEXT) return nullptr;
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    };
}

void HeadlessGLContext::Release() {
    if (m_display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    m_context = EGL_NO_CONTEXT;
    // One display per process, used by this context alone.
    eglTerminate(m_display);
    m_display = EGL_NO_DISPLAY;
}

}  // namespace quellix
