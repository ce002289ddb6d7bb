// The distortion shader: one fragment shader in the process-wide program.
//
// The program has no vertex shader: the fixed-function vertex stage hands
// each vertex's texture coordinate to the fragment shader as set 0.
#pragma once

#include <cstdint>
#include <span>

#include "render/GL.h"

class CTexture;

// The one program object of the process (0 = none); created once, never deleted.
extern GLhandleARB g_hProgram;

class CShader {
public:
    // Makes sure the program object exists.
    CShader();
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;

    // Builds the fragment shader from the built-in text (IDR_DATA 129) and
    // attaches it to the program.
    bool CompileFromResource();
    // The same from any text. Success is an empty info log.
    bool CompileSource(std::span<const std::uint8_t> text);

    // Links the program when a shader was attached since its last link; true
    // when it linked now. A link whose shaders have not changed is not
    // repeated: it would give the same program, yet the driver compiles it
    // again (without its disk cache) and keeps heap for each one. The link
    // result goes unchecked; a program that failed to link draws as GL leaves it.
    bool LinkProgramIfChanged();

    // Binds `texture` on its unit and points `samplerName` at that unit.
    // False when the sampler does not exist or GL reports an error.
    bool BindTexture(const CTexture& texture, const char* samplerName);

private:
    GLhandleARB m_hShader = 0;
    bool m_bProgramChanged = false;  // a shader attached since the last link
};

namespace quellix {

// Links the program now, whether or not its shaders changed.
void LinkProgram();

}  // namespace quellix
