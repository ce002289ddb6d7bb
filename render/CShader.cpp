/*
 * Compiles a fragment shader, attaches it to the one shared program and points that program's
 * samplers at textures. Constructing a CShader creates the program, compiling attaches to it and
 * marks it changed, and LinkProgramIfChanged links and clears the mark; BindTexture can find a
 * sampler only after that sequence. Entry points are checked for null before they are called.
 */
#include "render/CShader.h"

#include <vector>

#include "render/CGLExtensions.h"
#include "render/CTexture.h"
#include "resources/Resources.h"

GLhandleARB g_hProgram = 0;

namespace {

constexpr GLsizei kInfoLogCapacity = 800;

}  // namespace

CShader::CShader() {
    const CGLExtensions& gl = GetGLExtensions();
    // While the handle is still 0, each later CShader tries again.
    if (g_hProgram == 0 && gl.glCreateProgramObjectARB) g_hProgram = gl.glCreateProgramObjectARB();
}

bool CShader::CompileFromResource() {
    const auto text = quellix::FindResource(IDR_SHADER, quellix::kDataResource);
    if (!text) return false;
    return CompileSource(*text);
}

bool CShader::CompileSource(std::span<const std::uint8_t> text) {
    const CGLExtensions& gl = GetGLExtensions();
    if (!gl.glCreateShaderObjectARB) return false;
    m_hShader = gl.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    if (m_hShader == 0) return false;

    // A terminated copy, though the length handed over does not rely on it.
    std::vector<GLcharARB> source(text.begin(), text.end());
    source.push_back('\0');
    const GLcharARB* strings[] = {source.data()};
    // Leaves out the terminator: a 5-byte text makes a 6-byte copy with length 5.
    const GLint lengths[] = {static_cast<GLint>(text.size())};
    if (gl.glShaderSourceARB) gl.glShaderSourceARB(m_hShader, 1, strings, lengths);
    if (gl.glCompileShader) gl.glCompileShader(m_hShader);

    GLsizei logLength = 0;
    GLcharARB log[kInfoLogCapacity] = {};
    if (gl.glGetInfoLogARB) gl.glGetInfoLogARB(m_hShader, kInfoLogCapacity, &logLength, log);
    // Judged by the log alone: a driver's warnings count as a failure too.
    if (logLength != 0) return false;

    if (gl.glAttachObjectARB) gl.glAttachObjectARB(g_hProgram, m_hShader);
    m_bProgramChanged = true;
    return true;
}

bool CShader::LinkProgramIfChanged() {
    if (!m_bProgramChanged) return false;
    quellix::LinkProgram();
    m_bProgramChanged = false;
    return true;
}

bool CShader::BindTexture(const CTexture& texture, const char* samplerName) {
    const CGLExtensions& gl = GetGLExtensions();
    // glUniform1iARB sets a uniform of the program in use, so ours has to be in use before the
    // sampler is set.
    if (gl.glUseProgramObjectARB) gl.glUseProgramObjectARB(g_hProgram);
    const GLint location =
        gl.glGetUniformLocationARB ? gl.glGetUniformLocationARB(g_hProgram, samplerName) : 0;
    // GL gives -1 for a name that is no active uniform; returning here leaves the texture units as
    // they were.
    if (location == -1) return false;
    const GLuint unit = texture.Unit();
    if (gl.glActiveTexture) gl.glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    if (gl.glUniform1iARB) gl.glUniform1iARB(location, static_cast<GLint>(unit));
    return glGetError() == GL_NO_ERROR;
}

void quellix::LinkProgram() {
    const CGLExtensions& gl = GetGLExtensions();
    if (gl.glLinkProgramARB) gl.glLinkProgramARB(g_hProgram);
}
