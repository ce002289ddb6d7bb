// Where the view shows a picture: fitted in its own proportions, centred, in
// whole device pixels, never cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "render/PictureFit.h"

namespace quellix {
namespace {

std::string Name(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

TEST(FitPicture, FillsOneSideAndCentresTheOtherInWholePixels) {
    struct Case {
        std::int32_t pictureWidth, pictureHeight;
        std::int32_t viewWidth, viewHeight;
        FittedRect fitted;
    };
    // The main dialog's view is 921 x 464 device pixels at scale 1 and
    // 1842 x 928 at scale 2.
    // clang-format off
    const Case cases[] = {
        // Landscape, but less wide than the view: full height, bands left and right.
        {700, 485, 921, 464, {125, 0, 670, 464}},      // 464 x 700 / 485 = 669.7; 251 left: 125 + 126
        {700, 485, 1842, 928, {251, 0, 1339, 928}},    // 1339.4; 503 left: 251 + 252
        {1600, 1200, 921, 464, {151, 0, 619, 464}},    // 4:3, 618.7
        {1600, 1200, 1842, 928, {302, 0, 1237, 928}},  // 1237.3
        // Portrait and square.
        {300, 400, 921, 464, {286, 0, 348, 464}},      // 348 exactly; 573 left: 286 + 287
        {300, 400, 1842, 928, {573, 0, 696, 928}},
        {500, 500, 921, 464, {228, 0, 464, 464}},
        {500, 500, 1842, 928, {457, 0, 928, 928}},
        // Wider than the view: full width, bands above and below.
        {3000, 1000, 921, 464, {0, 78, 921, 307}},     // 157 rows left: 78 + 79
        {3000, 1000, 1842, 928, {0, 157, 1842, 614}},
        {1920, 1080, 1842, 928, {96, 0, 1650, 928}},    // 16:9 is less wide than the view
        // The view's own proportions fill it; a tiny picture is enlarged.
        {921, 464, 921, 464, {0, 0, 921, 464}},
        {2, 1, 921, 464, {0, 1, 921, 461}},            // 460.5 rounds up; 3 rows left: 1 + 2
        // A sliver is never thinner than a pixel, nor cut off.
        {1, 16384, 921, 464, {460, 0, 1, 464}},
        {16384, 1, 921, 464, {0, 231, 921, 1}},
        // Nothing to fit, or nowhere to fit it.
        {0, 0, 921, 464, {0, 0, 0, 0}},
        {700, 485, 0, 464, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(FitPicture(c.pictureWidth, c.pictureHeight, c.viewWidth, c.viewHeight), c.fitted)
            << Name(c.pictureWidth, c.pictureHeight) << " in " << Name(c.viewWidth, c.viewHeight);
    }
}

// Over many sizes: inside the view, one side full, the other the picture's
// proportion within half a pixel, the bands equal within one pixel.
TEST(FitPicture, AnySizeFitsInsideInItsProportionsAndCentred) {
    std::mt19937 random(23);
    std::uniform_int_distribution<std::int32_t> side(1, 16384);
    std::uniform_int_distribution<std::int32_t> viewSide(1, 4096);
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t pw = side(random), ph = side(random);
        const std::int32_t vw = viewSide(random), vh = viewSide(random);
        const FittedRect r = FitPicture(pw, ph, vw, vh);
        SCOPED_TRACE(Name(pw, ph) + " in " + Name(vw, vh));
        ASSERT_GE(r.x, 0);
        ASSERT_GE(r.y, 0);
        ASSERT_GE(r.width, 1);
        ASSERT_GE(r.height, 1);
        ASSERT_LE(r.x + r.width, vw);
        ASSERT_LE(r.y + r.height, vh);
        ASSERT_TRUE(r.width == vw || r.height == vh);
        const std::int32_t leftOver = vw - r.width - r.x;
        const std::int32_t belowOver = vh - r.height - r.y;
        ASSERT_TRUE(leftOver == r.x || leftOver == r.x + 1);
        ASSERT_TRUE(belowOver == r.y || belowOver == r.y + 1);
        // The side that does not fill is the picture's proportion of the one
        // that does (a sliver's at least a pixel).
        if (r.width == vw && r.height != vh) {
            const double exact = static_cast<double>(vw) * ph / pw;
            ASSERT_LE(std::abs(std::max(exact, 1.0) - r.height), 0.5);
        } else if (r.height == vh && r.width != vw) {
            const double exact = static_cast<double>(vh) * pw / ph;
            ASSERT_LE(std::abs(std::max(exact, 1.0) - r.width), 0.5);
        }
    }
}

}  // namespace
}  // namespace quellix
