// Textures, the entry-point table and the shader on a real Mesa context.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "render/CGLContext.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"
#include "resources/Resources.h"
#include "support/GLReadback.h"
#include "support/NoiseReference.h"

namespace quellix::test {
namespace {

// A context over a plain widget, current for the test.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(64, 48);
        ASSERT_TRUE(context.Create(&hostWindow));
        context.MakeCurrent();
    }

    QWidget host;
    // Holds a pointer to `host`, so it's declared after it. Members are destroyed in reverse
    // order: the context goes first, the widget last.
    CWnd hostWindow{&host};
    CGLContext context;
};

std::vector<std::uint8_t> Pattern(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    // The factor 37 is odd, so any 256 bytes in a row all differ (11, 48, 85, ...; byte 7 is 270,
    // which wraps to 14). A shifted or swapped texel therefore shows up in the comparison.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return data;
}

using TextureUpload = GLTest;

TEST_F(TextureUpload, ReadsBackEqualToTheSourceForEveryRowLayoutAndFormat) {
    for (TexelFormat format : {TexelFormat::Bgr, TexelFormat::Rgba}) {
        const std::size_t texelBytes = format == TexelFormat::Bgr ? 3 : 4;
        // With three-byte texels, rows of these widths take 3, 9, 15 and 2103 bytes, none a
        // multiple of 4, so padded and packed strides differ. Four-byte texels give the same
        // stride either way.
        for (int width : {1, 3, 5, 701}) {
            for (RowAlignment alignment : {RowAlignment::Padded4, RowAlignment::Packed}) {
                SCOPED_TRACE("width " + std::to_string(width) + " alignment " +
                             std::to_string(static_cast<int>(alignment)) + " bytes per texel " +
                             std::to_string(texelBytes));
                const int height = 3;
                const std::size_t used = static_cast<std::size_t>(width) * texelBytes;
                // Rounds a padded row up to the next multiple of 4: width 5 in Bgr uses 15 bytes,
                // and (15 + 3) / 4 * 4 = 16. Packed rows keep 15.
                const std::size_t stride =
                    alignment == RowAlignment::Packed ? used : (used + 3) / 4 * 4;
                // Exactly the bytes the rows need: an upload that read further would show
                // under ASan.
                const std::vector<std::uint8_t> source = Pattern(stride * height);
                CTexture texture(1);
                ASSERT_TRUE(texture.Create(source.data(), width, height, alignment, format));
                std::vector<std::uint8_t> expected;
                for (int row = 0; row < height; ++row) {
                    for (int x = 0; x < width; ++x) {
                        // Steps by stride between rows but by texel within one, so padding bytes
                        // never enter the expected data.
                        const std::uint8_t* texel = &source[stride * row + x * texelBytes];
                        if (format == TexelFormat::Bgr) {
                            // Bgr texels store blue first and carry no alpha; the readback is
                            // RGBA, so red and blue change places and alpha reads as 255.
                            expected.insert(expected.end(), {texel[2], texel[1], texel[0], 255});
                        } else {
                            expected.insert(expected.end(), texel, texel + 4);
                        }
                    }
                }
                EXPECT_EQ(texture.Width(), width);
                EXPECT_EQ(texture.Height(), height);
                EXPECT_EQ(ReadTextureRgba(texture), expected);
            }
        }
    }
}

TEST_F(TextureUpload, NullBufferFailsAndEmptyBufferSucceeds) {
    const std::uint8_t byte = 0;
    CTexture texture(1);
    EXPECT_FALSE(texture.Create(nullptr, 4, 4));
    EXPECT_FALSE(texture.IsCreated());
    ASSERT_TRUE(texture.Create(&byte, 1, 1));
    const GLuint name = texture.Name();
    EXPECT_FALSE(texture.Create(nullptr, 4, 4));
    // The null upload failed without giving up the storage made just before it: the name is still
    // the same.
    EXPECT_EQ(texture.Name(), name);
    // Only a null pointer is refused. A size of zero with a valid pointer succeeds, and the
    // texture counts as created with width 0.
    EXPECT_TRUE(texture.Create(&byte, 0, 0));
    EXPECT_TRUE(texture.IsCreated());
    EXPECT_EQ(texture.Width(), 0);
}

// Texels that differ from texel to texel, `seed` apart from one picture to the next.
std::vector<std::uint8_t> Texels(int width, int height, TexelFormat format, int seed) {
    // Widening the width first makes the whole product a size_t rather than an int.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * height * (format == TexelFormat::Bgr ? 3 : 4);
    std::vector<std::uint8_t> data(bytes);
    // Seeds shift every byte by the same amount: texels from seeds 1 and 2 differ by 101 (mod 256)
    // at each position, so old and new contents can't be mistaken for each other.
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(seed) * 101);
    return data;
}

// What the texture is: its name, size and texels.
struct TextureState {
    GLuint name;
    std::int32_t width, height;
    std::vector<std::uint8_t> rgba;
    // Compares the name as well as size and texels, so a texture rebuilt with identical contents
    // under a new name counts as changed.
    bool operator==(const TextureState&) const = default;
};

TextureState StateOf(const CTexture& texture) {
    return {texture.Name(), texture.Width(), texture.Height(), ReadTextureRgba(texture)};
}

TEST_F(TextureUpload, RefusedUploadLeavesTheTextureAsItWas) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    struct Case {
        const char* name;
        std::int32_t width, height;
        TexelFormat format;
        bool seam;  // refused by the test seam rather than by the driver
    };
    // The texture under test starts as 5 x 3 Bgr. The last three cases therefore cover a new size,
    // the very same storage, and the same size in another format, each a different situation for a
    // failed upload.
    const Case cases[] = {
        {"negative height", 4, -1, TexelFormat::Bgr, false},
        {"wider than the driver takes", maxSize + 1, 1, TexelFormat::Bgr, false},
        {"taller than the driver takes, four-byte texels", 1, maxSize + 1, TexelFormat::Rgba,
         false},
        {"out of memory for new storage", 8, 4, TexelFormat::Bgr, true},
        {"out of memory for the same storage", 5, 3, TexelFormat::Bgr, true},
        {"out of memory for another format", 5, 3, TexelFormat::Rgba, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTexture texture(1);
        const std::vector<std::uint8_t> first = Texels(5, 3, TexelFormat::Bgr, 1);
        ASSERT_TRUE(texture.Create(first.data(), 5, 3, RowAlignment::Packed));
        const TextureState before = StateOf(texture);

        // Only as many bytes as the refused upload's rows would need, at most one long row.
        const std::vector<std::uint8_t> refused =
            Texels(std::max(c.width, 1), std::clamp(c.height, 1, 4), c.format, 2);
        // Zero makes the very next upload fail as if memory had run out; -1 switches the seam off
        // again. It's reset right after the call so that later cases and the next Create meet the
        // real driver.
        if (c.seam) FailTextureUploadAfter(0);
        // For the too-tall case `refused` holds just four rows, 16 bytes, while the call names
        // maxSize + 1 rows. The refusal must come without reading the rows the call claims.
        EXPECT_FALSE(
            texture.Create(refused.data(), c.width, c.height, RowAlignment::Packed, c.format));
        FailTextureUploadAfter(-1);
        // glGetError reports a pending error once and clears it. A refusal that left one behind
        // would surface in some later, unrelated check.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(StateOf(texture), before);

        // A first upload that is refused leaves no texture at all.
        CTexture fresh(1);
        if (c.seam) FailTextureUploadAfter(0);
        EXPECT_FALSE(
            fresh.Create(refused.data(), c.width, c.height, RowAlignment::Packed, c.format));
        FailTextureUploadAfter(-1);
        EXPECT_FALSE(fresh.IsCreated());
    }
}

TEST_F(TextureUpload, StorageIsKeptWhileSizeAndFormatHoldAndReplacedOtherwise) {
    struct Step {
        const char* name;
        std::int32_t width, height;
        TexelFormat format;
        // Whether this step should keep the name the step before it left, so the order of the
        // table matters.
        bool sameStorage;
    };
    const Step steps[] = {
        {"first", 6, 4, TexelFormat::Rgba, false},
        {"same size", 6, 4, TexelFormat::Rgba, true},
        {"wider", 7, 4, TexelFormat::Rgba, false},
        {"taller", 7, 5, TexelFormat::Rgba, false},
        {"smaller", 3, 2, TexelFormat::Rgba, false},
        {"other format", 3, 2, TexelFormat::Bgr, false},
        {"same again", 3, 2, TexelFormat::Bgr, true},
    };
    CTexture texture(1);
    int seed = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Zero on the first step, when nothing has been created yet. That step expects a different
        // name afterwards, which a real texture gives.
        const GLuint before = texture.Name();
        // A new seed at every step means that, where the storage is kept, the readback still
        // proves the new texels were written.
        const std::vector<std::uint8_t> texels =
            Texels(step.width, step.height, step.format, ++seed);
        ASSERT_TRUE(texture.Create(texels.data(), step.width, step.height, RowAlignment::Packed,
                                   step.format));
        EXPECT_EQ(texture.Name() == before, step.sameStorage);
        // Storage that was replaced is gone.
        if (!step.sameStorage && before != 0) {
            EXPECT_FALSE(glIsTexture(before));
        }
        std::vector<std::uint8_t> expected;
        if (step.format == TexelFormat::Rgba) {
            expected = texels;
        } else {
            for (std::size_t i = 0; i < texels.size(); i += 3)
                expected.insert(expected.end(), {texels[i + 2], texels[i + 1], texels[i], 255});
        }
        EXPECT_EQ(ReadTextureRgba(texture), expected);
    }
}

// Covers an update's life: BeginUpdate, UpdateRows for each band, then EndUpdate or CancelUpdate.
// A new size is built aside and swapped in at the end; an unchanged size is written directly into
// the visible storage.
TEST_F(TextureUpload, BandsIntoNewStorageShowOnlyOnceTheUpdateEnds) {
    CTexture texture(1);
    const std::vector<std::uint8_t> old = Texels(4, 2, TexelFormat::Rgba, 1);
    ASSERT_TRUE(texture.Create(old.data(), 4, 2, RowAlignment::Packed, TexelFormat::Rgba));
    const TextureState before = StateOf(texture);

    // Cancelled half way: nothing changes, the new storage is gone.
    const std::vector<std::uint8_t> next = Texels(5, 6, TexelFormat::Rgba, 2);
    ASSERT_TRUE(texture.BeginUpdate(5, 6, TexelFormat::Rgba));
    ASSERT_TRUE(texture.UpdateRows(0, 3, next.data(), RowAlignment::Packed));
    // Half the new rows are written, yet name, size and texels still read as the old 4 x 2
    // picture.
    EXPECT_EQ(StateOf(texture), before);
    texture.CancelUpdate();
    EXPECT_EQ(StateOf(texture), before);

    // Written in three bands, shown at the end.
    ASSERT_TRUE(texture.BeginUpdate(5, 6, TexelFormat::Rgba));
    for (int first : {0, 2, 4}) {
        // A row is 5 texels of 4 bytes, so the band from row 2 starts at byte 2 * 5 * 4 = 40.
        ASSERT_TRUE(
            texture.UpdateRows(first, 2, next.data() + first * 5 * 4, RowAlignment::Packed));
        EXPECT_EQ(StateOf(texture), before) << "after rows from " << first;
    }
    texture.EndUpdate();
    // EndUpdate is the moment the new storage takes over: the name changes and the old one is
    // deleted.
    EXPECT_NE(texture.Name(), before.name);
    EXPECT_FALSE(glIsTexture(before.name));
    EXPECT_EQ(ReadTextureRgba(texture), next);

    // Same size: each band lands in place; a refused band changes nothing.
    const std::vector<std::uint8_t> again = Texels(5, 6, TexelFormat::Rgba, 3);
    const GLuint name = texture.Name();
    ASSERT_TRUE(texture.BeginUpdate(5, 6, TexelFormat::Rgba));
    ASSERT_TRUE(texture.UpdateRows(0, 3, again.data(), RowAlignment::Packed));
    FailTextureUploadAfter(0);
    // The refused band would have been rows 3 to 5. The update stays open after it, and EndUpdate
    // still has to be called.
    EXPECT_FALSE(texture.UpdateRows(3, 3, again.data() + 3 * 5 * 4, RowAlignment::Packed));
    FailTextureUploadAfter(-1);
    EXPECT_FALSE(texture.UpdateRows(6, 1, again.data(), RowAlignment::Packed));  // past the top
    texture.EndUpdate();
    EXPECT_EQ(texture.Name(), name);
    // Rows 0 to 2, the first 60 bytes, come from the band that landed. The other 60 keep the
    // previous picture, since an update in place has nothing to roll back to.
    std::vector<std::uint8_t> expected(again.begin(), again.begin() + 3 * 5 * 4);
    expected.insert(expected.end(), next.begin() + 3 * 5 * 4, next.end());
    EXPECT_EQ(ReadTextureRgba(texture), expected);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // New storage the driver refuses: no update begins, nothing changes.
    const TextureState kept = StateOf(texture);
    FailTextureUploadAfter(0);
    EXPECT_FALSE(texture.BeginUpdate(9, 9, TexelFormat::Rgba));
    FailTextureUploadAfter(-1);
    EXPECT_FALSE(texture.IsUpdating());
    // Without a successful BeginUpdate there is no update to write into, so even a valid row range
    // is refused.
    EXPECT_FALSE(texture.UpdateRows(0, 1, again.data(), RowAlignment::Packed));
    EXPECT_EQ(StateOf(texture), kept);
}

TEST_F(TextureUpload, CreateBindsOnItsOwnUnitAndLeavesTheActiveUnitsTextureAlone) {
    std::optional<std::string> failed;
    ASSERT_TRUE(GetGLExtensions().Load(failed));
    const CGLExtensions& gl = GetGLExtensions();
    // GL reports the 2D binding of the active unit only, so the lambda has to select the unit
    // first. It leaves that unit selected, so call it only once the uploads under test are done.
    auto boundOn = [&gl](GLuint unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    };
    // What a frame leaves behind: another texture bound on the active unit.
    const std::uint8_t byte = 0;
    CTexture other(5);
    ASSERT_TRUE(other.Create(&byte, 1, 1));
    gl.glActiveTexture(GL_TEXTURE0 + 5);

    CTexture texture(2);
    ASSERT_TRUE(texture.Create(&byte, 1, 1));
    EXPECT_EQ(boundOn(2), texture.Name());
    // Had Create bound its texture on whichever unit was active, unit 5 would now hold `texture`
    // instead of `other`.
    EXPECT_EQ(boundOn(5), other.Name());
}

TEST(Quad, CreateGivesFourZeroedVertices) {
    CQuad quad;
    ASSERT_TRUE(quad.Create());
    // Dirties one vertex so that the second Create has to zero the vertices itself rather than
    // rely on fresh memory.
    quad.Vertices()[2].x = 5;
    ASSERT_TRUE(quad.Create());
    ASSERT_EQ(quad.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const QuadVertex& v = quad.Vertices()[i];
        EXPECT_EQ(std::vector<float>({v.u, v.v, v.x, v.y, v.z}), std::vector<float>(5, 0.0f));
    }
}

// Entry points: a lookup that records what it was asked and resolves all but some names.
struct FakeDriver {
    std::set<std::string> missing;
    std::vector<std::string> asked;
    void* Lookup(const char* name) {
        // Recorded before the name is checked, so a missing name also appears in the list.
        asked.emplace_back(name);
        // Its address serves as a non-null entry point for every name. The tests only compare the
        // slots with null and never call through them.
        static char token;
        return missing.count(name) ? nullptr : &token;
    }
};

// In the order Load must ask for them; the tests compare prefixes of this list, so a reordered
// table fails.
const std::vector<std::string> kSlotNames = {
    "glCreateProgramObjectARB", "glCreateShaderObjectARB", "glShaderSourceARB",
    "glCompileShader",          "glAttachObjectARB",       "glLinkProgramARB",
    "glUseProgramObjectARB",    "glDeleteObjectARB",       "glGetInfoLogARB",
    "glGetUniformLocationARB",  "glGetAttribLocationARB",  "glUniform1iARB",
    "glUniform1fARB",           "glActiveTexture"};

int FilledSlots(const CGLExtensions& table) {
    int filled = 0;
// Expands to one statement per entry point, each adding 1 for a filled slot and 0 for a null one,
// so the count follows the table's own list.
#define QUELLIX_COUNT_SLOT(type, name) filled += table.name != nullptr;
    QUELLIX_SHADER_ENTRY_POINTS(QUELLIX_COUNT_SLOT)
#undef QUELLIX_COUNT_SLOT
    return filled;
}

struct LoadCase {
    const char* name;
    std::set<std::string> missing;
    bool loads;
    const char* failedName;
    // Equals the position of the first missing name in kSlotNames, because loading stops there:
    // glCompileShader is at index 3, so three slots are filled.
    int filledSlots;
};

TEST(GLExtensionsLoad, ResolvesInSlotOrderAndStopsAtTheFirstMissingName) {
    const LoadCase cases[] = {
        {"all resolve", {}, true, nullptr, 14},
        {"no glActiveTexture", {"glActiveTexture"}, false, "glActiveTexture", 13},
        {"only the ARB compile", {"glCompileShader"}, false, "glCompileShader", 3},
        {"two missing", {"glShaderSourceARB", "glUniform1fARB"}, false, "glShaderSourceARB", 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver driver{c.missing, {}};
        // The lookup is shared by all tables and this one refers to the local `driver`. The
        // previous lookup goes back before the expectations run and before `driver` goes out of
        // scope.
        const GLProcLookup previous =
            CGLExtensions::SetLookup([&driver](const char* name) { return driver.Lookup(name); });
        CGLExtensions table;
        // Starts with a value so that a successful load has to clear it, not merely leave it
        // alone.
        std::optional<std::string> failed = "stale";
        const bool loaded = table.Load(failed);
        CGLExtensions::SetLookup(previous);

        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(failed, c.failedName ? std::optional<std::string>(c.failedName) : std::nullopt);
        EXPECT_EQ(FilledSlots(table), c.filledSlots);
        // A failed load asks for one name more than it fills: with glCompileShader missing, three
        // are filled and four asked. No other spelling of the missing name is tried.
        const std::vector<std::string> expectedAsked(
            kSlotNames.begin(), kSlotNames.begin() + (c.loads ? 14 : c.filledSlots + 1));
        EXPECT_EQ(driver.asked, expectedAsked);
    }
}

TEST(ShaderText, IsTheBuiltInTwelveLinesByteForByte) {
    const std::string expected =
        "uniform sampler2D ImageTexture;\r\n"
        "uniform sampler2D NoiseTexture;\r\n"
        "\r\n"
        "// Shader for creating a noise in ImageTexture.\r\n"
        "void main()\r\n"
        "{\r\n"
        "\t\r\n"
        "\t// Get NoiseValue from Noisetexture.\r\n"
        "\tvec4 Noise = texture2D(NoiseTexture, gl_TexCoord[0].st );\r\n"
        "\tvec2 fLookupCoord = gl_TexCoord[0].st + vec2( Noise.r * 0.065,-Noise.g * 0.025 );\r\n"
        "\tgl_FragColor = texture2D(ImageTexture,fLookupCoord );\r\n"
        "}\r\n";
    const auto bytes = FindResource(IDR_SHADER, kDataResource);
    ASSERT_TRUE(bytes);
    // The count includes the carriage return and line feed ending each line;
    // RenamedSamplerFailsToBindWhileTheOtherBinds relies on the same 378.
    EXPECT_EQ(bytes->size(), 378u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), expected);
}

class ShaderTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        std::optional<std::string> failed;
        ASSERT_TRUE(GetGLExtensions().Load(failed));
        g_hProgram = 0;  // a fresh program for each test's shader
    }
};

// Returns a view, not a copy: the string must outlive its use. A temporary passed inside a call
// lasts until that call's full expression ends.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(ShaderTest, BuiltInTextCompilesWithAnEmptyLogAndBindsBothSamplers) {
    CShader shader;
    // SetUp zeroed the handle, so a value here shows that constructing the CShader made a program.
    ASSERT_NE(g_hProgram, 0u);
    ASSERT_TRUE(shader.CompileFromResource());
    // Uniform locations exist only in a linked program, so linking comes before the samplers are
    // bound.
    LinkProgram();
    const std::uint8_t texel[3] = {1, 2, 3};
    CTexture image(1), noise(2);
    ASSERT_TRUE(image.Create(texel, 1, 1));
    ASSERT_TRUE(noise.Create(texel, 1, 1, RowAlignment::Packed));
    EXPECT_TRUE(shader.BindTexture(noise, "NoiseTexture"));
    EXPECT_TRUE(shader.BindTexture(image, "ImageTexture"));
    // After both bindings the picture's unit is the selected one.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, static_cast<GLint>(GL_TEXTURE0 + 1));
}

TEST_F(ShaderTest, RenamedSamplerFailsToBindWhileTheOtherBinds) {
    std::string text(reinterpret_cast<const char*>(FindResource(IDR_SHADER, kDataResource)->data()),
                     378);
    // The new name is also 12 characters long, so the text keeps its length, and it doesn't
    // contain the old one, so searching again from the same position moves on and ends.
    for (std::size_t at = text.find("ImageTexture"); at != std::string::npos;
         at = text.find("ImageTexture", at)) {
        text.replace(at, 12, "PictureTexel");
    }
    CShader shader;
    ASSERT_TRUE(shader.CompileSource(Bytes(text)));
    const std::uint8_t texel[3] = {1, 2, 3};
    CTexture image(1), noise(2);
    ASSERT_TRUE(image.Create(texel, 1, 1));
    ASSERT_TRUE(noise.Create(texel, 1, 1, RowAlignment::Packed));
    // Each round links again, and the outcome must not drift: the missing sampler fails every time
    // without stopping the noise texture from binding.
    for (int tick = 0; tick < 3; ++tick) {
        LinkProgram();
        EXPECT_TRUE(shader.BindTexture(noise, "NoiseTexture"));
        EXPECT_FALSE(shader.BindTexture(image, "ImageTexture"));
    }
}

TEST_F(ShaderTest, TextThatDoesNotCompileFailsAndIsNotAttached) {
    CShader shader;
    // The missing semicolon after vec4(1.0) is the syntax error that makes compilation fail.
    EXPECT_FALSE(shader.CompileSource(Bytes("void main() { gl_FragColor = vec4(1.0) }")));
    // Nothing attached: the program holds no shader.
    auto getObjectParameter = reinterpret_cast<PFNGLGETOBJECTPARAMETERIVARBPROC>(
        QOpenGLContext::currentContext()->getProcAddress("glGetObjectParameterivARB"));
    // Starts at -1 so that a query that writes nothing can't pass for a count of zero.
    GLint count = -1;
    getObjectParameter(g_hProgram, GL_OBJECT_ATTACHED_OBJECTS_ARB, &count);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace quellix::test
