// The displaced picture drawn at its own size on a context without a window
// or display (EGL, Mesa's surfaceless platform): against the shader's CPU
// model, in tiles as in one piece, and leaving the context's state alone.
// CTest runs this with no DISPLAY and no WAYLAND_DISPLAY.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "oracle/HeadlessGLContext.h"
#include "oracle/OffscreenRenderer.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"
#include "render/DisplacedPicture.h"
#include "render/GLState.h"
#include "support/BmpWriter.h"
#include "support/FrameReference.h"
#include "support/SavedPictures.h"

namespace quellix::test {
namespace {

// Within this many levels per channel a pixel matches the model (llvmpipe
// filters with 8-bit weights); this share of pixels may lie beyond it.
constexpr int kChannelTolerance = 8;
constexpr double kOutlierShare = 0.005;
// The textures here keep GL's own wrap mode.
constexpr EdgeMode kTextureEdges = EdgeMode::kWrap;

class Offscreen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(context.Create(error)) << error;
        std::optional<std::string> failedName;
        ASSERT_TRUE(GetGLExtensions().LoadFrom(HeadlessGLContext::Lookup(), failedName))
            << failedName.value_or("");
        SetUpFixedFunctionState();
        ASSERT_TRUE(SetUpScreenQuad(quad));
        g_hProgram = 0;  // a fresh program for each context
        shader = std::make_unique<CShader>();
        ASSERT_TRUE(shader->CompileFromResource());
        LinkProgram();
    }
    void TearDown() override {
        noise.Delete();
        image.Delete();
    }

    // Uploads a smooth picture and its pattern at `level` from `seed`;
    // returns both as the model sees them.
    std::pair<TextureImage, TextureImage> Upload(int width, int height, int level,
                                                 std::uint32_t seed) {
        const std::vector<std::uint8_t> rows = SmoothRows(width, height);
        EXPECT_TRUE(image.Create(rows.data(), width, height, RowAlignment::Padded4));
        const TextureImage pattern = PatternOf(width, height, level, seed);
        EXPECT_TRUE(noise.Create(pattern.bgr.data(), width, height, RowAlignment::Packed));
        return {TextureImage::FromRows(rows.data(), width, height, StoredRowBytes(width)), pattern};
    }

    std::optional<Picture> Render(int width, int height, std::int32_t tileLimit = 0) {
        OffscreenRenderer renderer(HeadlessGLContext::Lookup(), tileLimit);
        return renderer.Render(*shader, noise, image, quad, width, height);
    }

    HeadlessGLContext context;
    CQuad quad;
    std::unique_ptr<CShader> shader;
    CTexture image{1};
    CTexture noise{2};
};

TEST_F(Offscreen, AContextWithoutADisplayIsDesktopGLWithTheShaderExtensions) {
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version.find("Compatibility Profile"), std::string::npos) << version;
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    EXPECT_NE(extensions.find("GL_ARB_fragment_shader"), std::string::npos);
    OffscreenRenderer renderer(HeadlessGLContext::Lookup());
    EXPECT_GE(renderer.TileSide(), 4096);
    EXPECT_EQ(OffscreenRenderer(HeadlessGLContext::Lookup(), 64).TileSide(), 64);
}

TEST_F(Offscreen, DrawsTheDisplacedPictureAtItsOwnSizeAsTheModelSays) {
    for (const auto& [width, height] : {std::pair{97, 61}, std::pair{1, 7}, std::pair{260, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto [picture, pattern] = Upload(width, height, 80, 3);
        const std::optional<Picture> drawn = Render(width, height);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->width, width);
        ASSERT_EQ(drawn->height, height);
        const FrameDifference diff = CompareFrames(
            ImageOf(*drawn), ReferenceFrame(picture, pattern, width, height, kTextureEdges),
            kChannelTolerance);
        EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
        // The padding at the end of each row is zero, so the bytes repeat.
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = drawn->Row(y);
            for (std::size_t i = static_cast<std::size_t>(width) * 3; i < drawn->Stride(); ++i) {
                ASSERT_EQ(row[i], 0) << "row " << y;
            }
        }
    }
}

TEST_F(Offscreen, TilesMakeThePictureOneFramebufferMakes) {
    const int width = 301;
    const int height = 203;
    const auto [picture, pattern] = Upload(width, height, 100, 11);
    const std::optional<Picture> whole = Render(width, height);
    ASSERT_TRUE(whole);
    // Tiles that leave remainders of every size, and small ones.
    for (std::int32_t limit : {100, 64, 150, 7}) {
        SCOPED_TRACE("tiles of " + std::to_string(limit));
        const std::optional<Picture> tiled = Render(width, height, limit);
        ASSERT_TRUE(tiled);
        // llvmpipe rasterises each tile's pixels exactly as the whole frame's.
        EXPECT_EQ(0, std::memcmp(tiled->rows.get(), whole->rows.get(), whole->Bytes()));
        const FrameDifference fromModel = CompareFrames(
            ImageOf(*tiled), ReferenceFrame(picture, pattern, width, height, kTextureEdges),
            kChannelTolerance);
        EXPECT_LE(fromModel.fractionOver, kOutlierShare) << "mean " << fromModel.meanAbs;
    }
}

TEST_F(Offscreen, LeavesTheContextAsItFoundIt) {
    Upload(40, 30, 50, 1);
    glViewport(3, 4, 50, 60);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(0.25f, 0.5f, 0);
    glMatrixMode(GL_TEXTURE);

    ASSERT_TRUE(Render(40, 30, 16));

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
    GLint value = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_TEXTURE);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[12], 0.25f);
    EXPECT_FLOAT_EQ(projection[13], 0.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace quellix::test
