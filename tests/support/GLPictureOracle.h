// The displaced picture as GL draws it at the picture's own size, the way the
// program drew pictures for files: Mesa's context without a display, the
// built-in shader, the picture and its pattern as textures (the pattern as
// 4-byte texels from the row filler), the screen quad and OffscreenRenderer.
// What the CPU renderer is held against. All GL of the displacement tests is
// here.
//
// Bgr24 pictures go through OffscreenRenderer as they are. OffscreenRenderer
// reads back three channels only, so an Rgba32 picture (uploaded as GL_RGBA8)
// is drawn by the same steps into a framebuffer of the oracle's own and read
// back as RGBA, alpha included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "displace/EdgeMode.h"
#include "image/Picture.h"
#include "noise/NoisePattern.h"
#include "oracle/HeadlessGLContext.h"
#include "oracle/OffscreenRenderer.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"
#include "render/DisplacedPicture.h"
#include "render/GLFunctions.h"
#include "render/GLState.h"

namespace quellix::test {

class GLPictureOracle {
public:
    GLPictureOracle() = default;
    GLPictureOracle(const GLPictureOracle&) = delete;
    GLPictureOracle& operator=(const GLPictureOracle&) = delete;
    ~GLPictureOracle() {
        // GL objects go while their context is current.
        m_offscreen.reset();
        m_noise.Delete();
        m_image.Delete();
    }

    // Makes the context current on this thread and builds the shader; the
    // oracle draws on this thread only. On failure `error` says why.
    bool Start(std::string& error) {
        if (!m_context.Create(error)) return false;
        std::optional<std::string> failedName;
        if (!GetGLExtensions().LoadFrom(HeadlessGLContext::Lookup(), failedName)) {
            error = "entry point missing: " + failedName.value_or("");
            return false;
        }
        m_gl.Load(HeadlessGLContext::Lookup());
        SetUpFixedFunctionState();
        if (!SetUpScreenQuad(m_quad)) {
            error = "no quad";
            return false;
        }
        g_hProgram = 0;  // the program object of an earlier context is gone
        m_shader = std::make_unique<CShader>();
        if (!m_shader->CompileFromResource()) {
            error = "the shader does not build";
            return false;
        }
        LinkProgram();
        m_offscreen.emplace(HeadlessGLContext::Lookup());
        return true;
    }

    // `picture` displaced by the pattern of `table` at `level`, both textures
    // with the wrap mode of `edges`, in the picture's layout (Bgr24 rows with
    // zero padding, or Rgba32). Nothing when GL refuses.
    std::optional<Picture> Render(const Picture& picture, std::span<const std::int32_t> table,
                                  std::int32_t level, EdgeMode edges) {
        if (!Upload(picture, table, level, edges)) return std::nullopt;
        if (picture.layout == PixelLayout::Bgr24) {
            return m_offscreen->Render(*m_shader, m_noise, m_image, m_quad, picture.width,
                                       picture.height);
        }
        return RenderRgba(picture.width, picture.height);
    }

    // The same picture through OffscreenRenderer whatever its layout: three
    // channels, as Bgr24 rows.
    std::optional<Picture> RenderThroughOffscreenRenderer(const Picture& picture,
                                                          std::span<const std::int32_t> table,
                                                          std::int32_t level, EdgeMode edges) {
        if (!Upload(picture, table, level, edges)) return std::nullopt;
        return m_offscreen->Render(*m_shader, m_noise, m_image, m_quad, picture.width,
                                   picture.height);
    }

private:
    bool Upload(const Picture& picture, std::span<const std::int32_t> table, std::int32_t level,
                EdgeMode edges) {
        m_image.SetWrapMode(WrapModeOf(edges));
        m_noise.SetWrapMode(WrapModeOf(edges));
        const bool bgr = picture.layout == PixelLayout::Bgr24;
        if (!m_image.Create(picture.rows.get(), picture.width, picture.height,
                            bgr ? RowAlignment::Padded4 : RowAlignment::Packed,
                            bgr ? TexelFormat::Bgr : TexelFormat::Rgba)) {
            return false;
        }
        GradientTable gradients{};
        FillGradients(gradients);
        std::vector<std::uint8_t> texels(
            NoiseTexelBytes(picture.width, picture.height).value_or(0));
        if (!FillNoiseTexels(texels, picture.width, picture.height, table, gradients, level)) {
            return false;
        }
        return m_noise.Create(texels.data(), picture.width, picture.height, RowAlignment::Packed,
                              TexelFormat::Rgba);
    }

    // OffscreenRenderer's one-tile draw, read back with alpha.
    std::optional<Picture> RenderRgba(std::int32_t width, std::int32_t height) {
        if (!m_gl.HasFramebuffers()) return std::nullopt;
        GLuint colour = 0;
        GLuint framebuffer = 0;
        m_gl.glGenRenderbuffers(1, &colour);
        m_gl.glBindRenderbuffer(GL_RENDERBUFFER, colour);
        m_gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        m_gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
        m_gl.glGenFramebuffers(1, &framebuffer);
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        m_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       colour);
        std::optional<Picture> result;
        if (m_gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glViewport(0, 0, width, height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glClear(GL_COLOR_BUFFER_BIT);
            // The coordinate the view's previous frame left current.
            const QuadVertex& last = m_quad.Vertices()[m_quad.Count() - 1];
            glTexCoord2f(last.u, last.v);
            DrawDisplacedPicture(*m_shader, m_noise, m_image, m_quad);
            Picture picture;
            picture.width = width;
            picture.height = height;
            picture.layout = PixelLayout::Rgba32;
            picture.opaque = false;
            picture.rows = std::make_unique<std::uint8_t[]>(picture.Bytes());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rows.get());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            if (glGetError() == GL_NO_ERROR) result = std::move(picture);
        }
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_gl.glDeleteFramebuffers(1, &framebuffer);
        m_gl.glDeleteRenderbuffers(1, &colour);
        return result;
    }

    // Declared first: it outlives every GL object below.
    HeadlessGLContext m_context;
    GLFunctions m_gl;
    CQuad m_quad;
    std::unique_ptr<CShader> m_shader;
    CTexture m_image{1};
    CTexture m_noise{2};
    std::optional<OffscreenRenderer> m_offscreen;
};

}  // namespace quellix::test
