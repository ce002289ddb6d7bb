// The displaced picture on the CPU against the view's GL frame drawn at the
// picture's own size (GLPictureOracle, Mesa's llvmpipe on a context without a
// display): within 1 per channel on at least 99.9 % of pixels, for odd, tiny,
// one-pixel-high and -wide, power-of-two and large pictures, levels 0 to 100,
// Bgr24 and Rgba32 with random alpha, lookups past the edges clamped and
// wrapped. CTest runs this with no DISPLAY and no WAYLAND_DISPLAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displace/DisplacedRows.h"
#include "support/GLPictureOracle.h"
#include "support/RandomPictures.h"

namespace quellix::test {
namespace {

constexpr double kAgreeingShare = 0.999;
// The filter's rounding is llvmpipe's, so pixels differ only where a lookup
// lands within the driver's single-precision noise of a 1/256 step (about a
// tenth of them at a size whose shift nearly ties, none elsewhere); another
// rounding stays within 1 almost everywhere but differs from far more.
constexpr double kExactShare = 0.85;

struct Agreement {
    double withinOne = 0;  // share of pixels no channel of which differs by more than 1
    double exact = 0;      // share of pixels equal in every channel
    int largest = 0;       // largest difference of a channel
};

// Compares the pixels (not the padding) of two pictures of one size and layout.
Agreement Compare(const Picture& a, const Picture& b) {
    const std::size_t bytes = BytesPerPixel(a.layout);
    std::size_t withinOne = 0;
    std::size_t exact = 0;
    Agreement agreement;
    for (std::int32_t y = 0; y < a.height; ++y) {
        for (std::int32_t x = 0; x < a.width; ++x) {
            int largest = 0;
            for (std::size_t c = 0; c < bytes; ++c) {
                const std::size_t i = static_cast<std::size_t>(x) * bytes + c;
                largest = std::max(largest, std::abs(a.Row(y)[i] - b.Row(y)[i]));
            }
            withinOne += largest <= 1;
            exact += largest == 0;
            agreement.largest = std::max(agreement.largest, largest);
        }
    }
    const double pixels = static_cast<double>(a.width) * a.height;
    agreement.withinOne = static_cast<double>(withinOne) / pixels;
    agreement.exact = static_cast<double>(exact) / pixels;
    return agreement;
}

class DisplaceAgainstGL : public ::testing::Test {
protected:
    // One context for the suite: EGL starts in some 60 ms.
    static void SetUpTestSuite() {
        s_oracle = std::make_unique<GLPictureOracle>();
        if (!s_oracle->Start(s_error)) s_oracle.reset();
    }
    static void TearDownTestSuite() { s_oracle.reset(); }
    void SetUp() override { ASSERT_TRUE(s_oracle) << s_error; }

    static std::unique_ptr<GLPictureOracle> s_oracle;
    static std::string s_error;
};
std::unique_ptr<GLPictureOracle> DisplaceAgainstGL::s_oracle;
std::string DisplaceAgainstGL::s_error;

TEST_F(DisplaceAgainstGL, AgreesWithTheViewsFrameAtEverySizeLevelLayoutAndEdgeMode) {
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };
    // Odd, under 256 both ways, one pixel high and wide, powers of two (the
    // driver wraps those another way), and larger than 256 both ways.
    const Size sizes[] = {{1, 1},     {97, 61},   {333, 1},   {1, 200},    {255, 254},
                          {256, 256}, {512, 128}, {701, 487}, {1031, 1024}};
    for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Rgba32}) {
        for (const Size size : sizes) {
            const Picture picture = RandomPicture(size.width, size.height, layout, 3);
            const std::vector<std::int32_t> table = TableFor(size.width, size.height, 7);
            for (const int level : {0, 1, 4, 50, 100}) {
                for (const EdgeMode edges : {EdgeMode::kClamp, EdgeMode::kWrap}) {
                    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                                 (layout == PixelLayout::Bgr24 ? " Bgr24" : " Rgba32") + " level " +
                                 std::to_string(level) + " edges " +
                                 std::string(EdgeModeKeyword(edges)));
                    const std::optional<Picture> drawn =
                        s_oracle->Render(picture, table, level, edges);
                    ASSERT_TRUE(drawn);
                    const std::optional<Picture> rendered =
                        RenderDisplacedPicture(picture, table, level, edges);
                    ASSERT_TRUE(rendered);
                    ASSERT_EQ(rendered->layout, layout);
                    const Agreement agreement = Compare(*rendered, *drawn);
                    EXPECT_GE(agreement.withinOne, kAgreeingShare)
                        << "exact " << agreement.exact << ", largest difference "
                        << agreement.largest;
                    EXPECT_GE(agreement.exact, kExactShare);
                }
            }
        }
    }
}

// The oracle's own drawing of Rgba32 pictures is OffscreenRenderer's in all
// but alpha, so the alpha it adds is all that OffscreenRenderer cannot show.
TEST_F(DisplaceAgainstGL, TheOraclesRgbaFrameIsOffscreenRenderersWithAlpha) {
    const Picture picture = RandomPicture(301, 203, PixelLayout::Rgba32, 11);
    const std::vector<std::int32_t> table = TableFor(301, 203, 13);
    const std::optional<Picture> rgba = s_oracle->Render(picture, table, 100, EdgeMode::kClamp);
    const std::optional<Picture> bgr =
        s_oracle->RenderThroughOffscreenRenderer(picture, table, 100, EdgeMode::kClamp);
    ASSERT_TRUE(rgba);
    ASSERT_TRUE(bgr);
    ASSERT_EQ(bgr->layout, PixelLayout::Bgr24);
    bool alphaVaries = false;
    for (std::int32_t y = 0; y < 203; ++y) {
        for (std::int32_t x = 0; x < 301; ++x) {
            const std::uint8_t* p = rgba->Row(y) + static_cast<std::size_t>(x) * 4;
            const std::uint8_t* q = bgr->Row(y) + static_cast<std::size_t>(x) * 3;
            ASSERT_EQ(p[0], q[2]) << x << ", " << y;
            ASSERT_EQ(p[1], q[1]) << x << ", " << y;
            ASSERT_EQ(p[2], q[0]) << x << ", " << y;
            alphaVaries = alphaVaries || p[3] != rgba->Row(0)[3];
        }
    }
    EXPECT_TRUE(alphaVaries);
}

}  // namespace
}  // namespace quellix::test
