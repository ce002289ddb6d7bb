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

    // Binds `texture` on its unit and points `samplerName` at that unit.
    // False when the sampler does not exist or GL reports an error.
    bool BindTexture(const CTexture& texture, const char* samplerName);

    GLhandleARB Handle() const { return m_hShader; }

private:
    GLhandleARB m_hShader = 0;
};

// Links the program, as every frame does before binding its textures.
void LinkProgram();
