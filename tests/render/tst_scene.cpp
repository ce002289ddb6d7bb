// The scene that shows a document, on a real Mesa context over a plain widget:
// what a frame draws with and without a picture, bindings that hold however
// often the textures get new storage, and the document's edge mode on both
// textures.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "image/BmpLoader.h"
#include "platform/Window.h"
#include "render/CGLContext.h"
#include "render/DisplacementScene.h"
#include "render/DriverCheck.h"
#include "support/FrameReference.h"
#include "support/GLReadback.h"
#include "support/Pictures.h"

namespace quellix::test {
namespace {

// Within this many levels per channel a pixel matches the model (llvmpipe
// filters with 8-bit weights); this share of pixels may lie beyond it.
constexpr int kChannelTolerance = 8;
constexpr double kOutlierShare = 0.005;

Picture BuiltIn() {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer rows;
    EXPECT_TRUE(LoadBmpResource(width, height, rows));
    return PictureOfBmpRows(width, height, std::move(rows));
}

Picture Plain(std::int32_t width, std::int32_t height) {
    const std::size_t bytes = BmpRowStride(width) * static_cast<std::size_t>(height);
    PixelBuffer rows(new std::uint8_t[bytes]);
    for (std::size_t i = 0; i < bytes; ++i) rows[i] = static_cast<std::uint8_t>(i * 13);
    return PictureOfBmpRows(width, height, std::move(rows));
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(350, 240);
        g_hProgram = 0;  // a fresh program for each context
        ASSERT_TRUE(context.Create(&hostWindow));
        ASSERT_EQ(CheckShaderDriver(CurrentContextProcLookup()), std::nullopt);
        context.MakeCurrent();
        ASSERT_TRUE(scene.Start());
        scene.SetBackdrop(kBackdrop);
        document.SetLevel(50);
    }
    void TearDown() override {
        context.MakeCurrent();
        scene.Release();
    }

    void DrawFrame() {
        context.MakeCurrent();
        scene.DrawFrame(context.FrameSize().width(), context.FrameSize().height());
    }

    // `picture` shown as a load shows it: with a new pattern, built whole.
    void Show(std::shared_ptr<const Picture> picture) {
        auto prepared = document.Prepare(std::move(picture));
        ASSERT_TRUE(prepared);
        ASSERT_EQ(scene.UploadPicture(*prepared->picture), std::nullopt);
        document.Commit(std::move(*prepared));
        ASSERT_TRUE(scene.BuildNoiseTexture());
    }

    // Two frames: the quad's corners map as intended from the second on.
    QImage Frame() {
        DrawFrame();
        DrawFrame();
        return context.ReadFrame().convertToFormat(QImage::Format_RGB32);
    }
    QImage ModelFrame(const TextureImage& picture) {
        context.MakeCurrent();
        const QImage frame = context.ReadFrame();
        return FittedReferenceFrame(picture, ReadTexture(scene.NoiseTexture()), frame.width(),
                                    frame.height(), kBackdrop, document.Edges());
    }

    // A colour no test picture has, as 0x00BBGGRR.
    static constexpr std::uint32_t kBackdrop = 0x00563412;
    static constexpr QRgb kBackdropRgb = qRgb(0x12, 0x34, 0x56);

    QWidget host;
    CWnd hostWindow{&host};
    CGLContext context;
    PictureDocument document;
    DisplacementScene scene{document};
};

TEST_F(Scene, WithoutAPictureAFrameIsClearedToTheWindowsColourOverTheWholeTarget) {
    ASSERT_TRUE(scene.BuildNoiseTexture());
    ASSERT_FALSE(scene.ImageTexture().IsCreated());
    context.MakeCurrent();
    // Paint something first, so that only the frame's clear can colour it.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    DrawFrame();
    const QImage frame = context.ReadFrame();
    EXPECT_EQ(frame.size(), host.size() * host.devicePixelRatioF());
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            ASSERT_EQ(frame.pixel(x, y), kBackdropRgb) << "at " << x << ", " << y;
        }
    }
}

// White pictures of other proportions than the 350 x 240 target: white
// exactly where the picture is fitted (whatever the displacement, a flat
// picture shows flat), the window's colour exactly everywhere else. Odd
// remainders show that GL's rows, counted from the bottom, land where the
// rectangle's, counted from the top, say.
TEST_F(Scene, APictureIsFittedInItsOwnProportionsCentredOverTheWindowsColour) {
    struct Case {
        std::int32_t width, height;
        QRect fitted;
    };
    const Case cases[] = {
        {350, 61, QRect(0, 89, 350, 61)},   // 179 rows left: 89 above, 90 below
        {61, 240, QRect(144, 0, 61, 240)},  // 289 columns left: 144 before, 145 after
        {700, 485, QRect(2, 0, 346, 240)},  // 240 x 700 / 485 = 346.4
        {20, 10, QRect(0, 32, 350, 175)},   // a small picture is enlarged
    };
    ASSERT_EQ(context.FrameSize(), QSize(350, 240)) << "a screen scale other than 1";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::size_t bytes = BmpRowStride(c.width) * static_cast<std::size_t>(c.height);
        PixelBuffer rows(new std::uint8_t[bytes]);
        std::fill_n(rows.get(), bytes, std::uint8_t{255});
        context.MakeCurrent();
        ASSERT_NO_FATAL_FAILURE(Show(
            std::make_shared<const Picture>(PictureOfBmpRows(c.width, c.height, std::move(rows)))));
        const QImage frame = Frame();
        int wrong = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb expected = c.fitted.contains(x, y) ? qRgb(255, 255, 255) : kBackdropRgb;
                if (frame.pixel(x, y) != expected && ++wrong <= 5) {
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex
                                  << frame.pixel(x, y);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Scene, BindingsSurviveAThousandRebuilds) {
    const auto builtIn = std::make_shared<const Picture>(BuiltIn());
    const auto other = std::make_shared<const Picture>(Plain(699, 485));
    // Storage is kept while the size holds: alternating sizes give both
    // textures new storage, and so new names, at every build.
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(Show(i % 2 == 0 ? other : builtIn));
    // Mesa never reuses names: by now the displacement texture's name is far
    // beyond the number of texture units.
    EXPECT_GT(scene.NoiseTexture().Name(), 1000u);
    context.MakeCurrent();
    LinkProgram();
    EXPECT_TRUE(scene.Shader()->BindTexture(scene.NoiseTexture(), "NoiseTexture"));
    EXPECT_TRUE(scene.Shader()->BindTexture(scene.ImageTexture(), "ImageTexture"));
    const QImage frame = Frame();
    const FrameDifference diff =
        CompareFrames(frame, ModelFrame(BuiltInPicture()), kChannelTolerance);
    EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The wrap mode GL holds for `texture` (both ways alike), or -1.
GLint WrapModeInGL(const CTexture& texture) {
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    GLint across = 0;
    GLint up = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &across);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &up);
    return across == up ? across : -1;
}

// The document's edge mode reaches both textures, storage made later too, and
// moves the version while a frame drawn now would show another mode than the
// last one drawn.
TEST_F(Scene, BothTexturesTakeTheDocumentsEdgeModeAndAChangeMovesTheVersion) {
    ASSERT_NO_FATAL_FAILURE(Show(std::make_shared<const Picture>(BuiltIn())));
    auto expectShown = [&](GLint mode) {
        const QImage frame = Frame();
        context.MakeCurrent();
        EXPECT_EQ(WrapModeInGL(scene.ImageTexture()), mode);
        EXPECT_EQ(WrapModeInGL(scene.NoiseTexture()), mode);
        const FrameDifference diff =
            CompareFrames(frame, ModelFrame(BuiltInPicture()), kChannelTolerance);
        EXPECT_LE(diff.fractionOver, kOutlierShare) << "mean " << diff.meanAbs;
        return frame;
    };
    const QImage clamped = expectShown(GL_CLAMP_TO_EDGE);

    const std::uint64_t drawn = scene.Version();
    document.SetEdgeMode(EdgeMode::kWrap);
    const std::uint64_t changed = scene.Version();
    EXPECT_NE(changed, drawn);
    // Back before a frame: what a frame would show is what was shown.
    document.SetEdgeMode(EdgeMode::kClamp);
    EXPECT_EQ(scene.Version(), drawn);
    document.SetEdgeMode(EdgeMode::kWrap);
    EXPECT_NE(expectShown(GL_REPEAT), clamped);
    EXPECT_EQ(scene.Version(), changed);

    // A picture of another size: new storage, new names, the same mode.
    const GLuint oldName = scene.ImageTexture().Name();
    ASSERT_NO_FATAL_FAILURE(Show(std::make_shared<const Picture>(Plain(699, 485))));
    ASSERT_NE(scene.ImageTexture().Name(), oldName);
    context.MakeCurrent();
    EXPECT_EQ(WrapModeInGL(scene.ImageTexture()), GL_REPEAT);
    EXPECT_EQ(WrapModeInGL(scene.NoiseTexture()), GL_REPEAT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace quellix::test
