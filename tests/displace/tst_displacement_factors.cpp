// The CPU renderer moves each lookup as far as the view's shader does: the
// factors in the shader text the program compiles are the ones in
// displace/DisplacementFactors.h, and a picture rendered on the CPU moves by
// the shader's factors, along the shader's axes, in its directions. A change
// to either side alone breaks saving what the screen shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "displace/DisplacedRows.h"
#include "displace/DisplacementFactors.h"
#include "noise/NoisePattern.h"
#include "resources/Resources.h"
#include "support/RandomPictures.h"

namespace quellix::test {
namespace {

// What the shader adds to the lookup: the red channel times `across` to s,
// the green channel times `down` to t, each with its sign (+1 or -1).
struct ShaderShift {
    int acrossSign = 0;
    float across = 0;
    int downSign = 0;
    float down = 0;
};

// The shader's text read front to back, a piece at a time.
class ShaderReader {
public:
    explicit ShaderReader(std::string text) : m_text(std::move(text)) {}

    // Moves to just past the first `words`; false when there are none.
    bool SkipPast(std::string_view words) {
        const std::size_t found = m_text.find(words, m_at);
        if (found == std::string::npos) return false;
        m_at = found + words.size();
        return true;
    }
    // `words` next, after any spaces.
    bool Take(std::string_view words) {
        SkipSpaces();
        if (m_text.compare(m_at, words.size(), words) != 0) return false;
        m_at += words.size();
        return true;
    }
    // A sign written before a term: -1 for "-", else +1.
    int Sign() {
        SkipSpaces();
        if (m_at < m_text.size() && (m_text[m_at] == '-' || m_text[m_at] == '+')) {
            return m_text[m_at++] == '-' ? -1 : 1;
        }
        return 1;
    }
    // A number, read as GLSL reads a float literal: to single precision.
    std::optional<float> Number() {
        SkipSpaces();
        const char* begin = m_text.c_str() + m_at;
        char* end = nullptr;
        const float value = std::strtof(begin, &end);
        if (end == begin) return std::nullopt;
        m_at += static_cast<std::size_t>(end - begin);
        return value;
    }

private:
    void SkipSpaces() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }

    std::string m_text;
    std::size_t m_at = 0;
};

// The shift from the shader's lookup line
//     fLookupCoord = gl_TexCoord[0].st + vec2( Noise.r * A,-Noise.g * B );
// nothing when the line is not of this form.
std::optional<ShaderShift> ShiftInShader() {
    const std::optional<ResourceBytes> bytes = FindResource(IDR_SHADER, kDataResource);
    if (!bytes) return std::nullopt;
    ShaderReader shader(std::string(bytes->begin(), bytes->end()));
    if (!shader.SkipPast("fLookupCoord =") || !shader.Take("gl_TexCoord[0].st") ||
        !shader.Take("+") || !shader.Take("vec2(")) {
        return std::nullopt;
    }
    ShaderShift shift;
    shift.acrossSign = shader.Sign();
    if (!shader.Take("Noise.r") || !shader.Take("*")) return std::nullopt;
    const std::optional<float> across = shader.Number();
    if (!across || !shader.Take(",")) return std::nullopt;
    shift.downSign = shader.Sign();
    if (!shader.Take("Noise.g") || !shader.Take("*")) return std::nullopt;
    const std::optional<float> down = shader.Number();
    if (!down || !shader.Take(")") || !shader.Take(";")) return std::nullopt;
    shift.across = *across;
    shift.down = *down;
    return shift;
}

TEST(DisplacementFactors, AreTheShadersOwn) {
    const std::optional<ShaderShift> shader = ShiftInShader();
    ASSERT_TRUE(shader) << "the shader's lookup line is no longer of the form this test reads";
    EXPECT_EQ(shader->across, kAcrossFactor);
    EXPECT_EQ(shader->down, kDownFactor);
}

// Sides on which a texel channel of 50 (the largest at level 100) moves the
// lookup by whole texels at the shader's factors (13 columns, 2 rows), so
// that the displaced picture is the picture itself moved, with no filtering.
// The sides differ, so a factor applied along the other side shows too.
TEST(DisplacementFactors, MoveTheCpuPictureAsTheShaderMovesItsLookup) {
    const std::optional<ShaderShift> shader = ShiftInShader();
    ASSERT_TRUE(shader);
    constexpr std::int32_t kWidth = 1020;
    constexpr std::int32_t kHeight = 408;
    constexpr int kLevel = 100;
    GradientTable gradients{};
    FillGradients(gradients);
    const LevelTexels texels = TexelsAtLevel(gradients, kLevel);
    const Picture picture = RandomPicture(kWidth, kHeight, PixelLayout::Bgr24, 61);

    struct Case {
        std::uint8_t red;
        std::uint8_t green;
    };
    for (const Case c : {Case{50, 0}, Case{0, 50}, Case{50, 50}}) {
        SCOPED_TRACE("red " + std::to_string(c.red) + ", green " + std::to_string(c.green));
        std::int32_t row = 0;
        while (row < 32 && (texels[static_cast<std::size_t>(row)][0] != c.red ||
                            texels[static_cast<std::size_t>(row)][1] != c.green)) {
            ++row;
        }
        ASSERT_LT(row, 32) << "no gradient row has this texel at level " << kLevel;

        // The lookup's move in texels: s and t count from the left and the
        // bottom, as the picture's columns and rows do.
        const double columns = shader->acrossSign * shader->across * c.red / 255.0 * kWidth;
        const double rows = shader->downSign * shader->down * c.green / 255.0 * kHeight;
        ASSERT_NEAR(columns, std::round(columns), 1e-3) << "not a whole texel across";
        ASSERT_NEAR(rows, std::round(rows), 1e-3) << "not a whole texel up or down";

        // Every pixel takes this texel; looking `columns` to the right shows
        // the picture moved as far to the left (wrapping, so that no edge
        // stands still).
        const std::vector<std::int32_t> table(RandomTableSize(kWidth, kHeight), row);
        const std::optional<Picture> displaced =
            RenderDisplacedPicture(picture, table, kLevel, EdgeMode::kWrap);
        ASSERT_TRUE(displaced);
        const Picture moved = Rolled(picture, -static_cast<std::int32_t>(std::lround(columns)),
                                     -static_cast<std::int32_t>(std::lround(rows)));
        EXPECT_TRUE(SameBytes(*displaced, moved));
    }
}

}  // namespace
}  // namespace quellix::test
