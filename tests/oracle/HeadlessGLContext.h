// An OpenGL context without a window or a display server: Mesa's EGL
// surfaceless platform, which needs neither X nor Wayland (and ignores them
// where they exist). Drawing goes to framebuffer objects only. For rendering
// pictures to files on machines with no desktop, such as build servers.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "render/CGLExtensions.h"

namespace quellix {

class HeadlessGLContext {
public:
    HeadlessGLContext() = default;
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;
    ~HeadlessGLContext();

    // Makes a desktop-GL compatibility context and makes it current on this
    // thread. On failure `error` says which step failed.
    bool Create(std::string& error);
    // Entry points of the current context, by name.
    static GLProcLookup Lookup();

private:
    void Release();

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

}  // namespace quellix
