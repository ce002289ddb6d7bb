// Everything the main dialog's view is made of, read back from GL, to tell
// that nothing of it changed.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <vector>

#include "support/DialogFrames.h"
#include "support/GLReadback.h"
#include "support/TestQuellixDlg.h"

namespace quellix::test {

// Everything the view is made of, to tell that nothing of it changed.
struct ViewState {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The name and the texels are both kept because each catches what the other misses: a new
    // texture with equal texels, or new texels written under the old name.
    GLuint pictureName = 0;
    std::vector<std::uint8_t> picture;
    GLuint noiseName = 0;
    std::vector<std::uint8_t> noise;
    // Compared by address only and not owned, so a table redrawn in place would show up through
    // `noise`, not here.
    const std::int32_t* table = nullptr;
    QImage frame;

    static ViewState Of(TestQuellixDlg& dlg) {
        ViewState state;
        const PictureDocument& document = dlg.Document();
        const DisplacementScene& scene = dlg.Scene();
        state.width = document.Width();
        state.height = document.Height();
        // The texture reads below query GL, which answers for whichever context is current on this
        // thread.
        dlg.GLContext().MakeCurrent();
        state.pictureName = scene.ImageTexture().Name();
        state.picture = ReadTexture(scene.ImageTexture()).bgr;
        state.noiseName = scene.NoiseTexture().Name();
        state.noise = ReadTexture(scene.NoiseTexture()).bgr;
        // A document without a table gives null, so two such states compare equal.
        state.table = document.Table() ? document.Table()->entries.get() : nullptr;
        state.frame = DrawFrame(dlg);
        return state;
    }

    // EXPECT checks do not stop the test, so one call reports every part that differs.
    void ExpectSame(const ViewState& other) const {
        EXPECT_EQ(width, other.width);
        EXPECT_EQ(height, other.height);
        EXPECT_EQ(pictureName, other.pictureName);
        EXPECT_TRUE(picture == other.picture) << "the picture's texels changed";
        EXPECT_EQ(noiseName, other.noiseName) << "the displacement was rebuilt";
        EXPECT_TRUE(noise == other.noise) << "the pattern changed";
        EXPECT_EQ(table, other.table) << "the random table was redrawn";
        // QImage compares contents, not identity.
        EXPECT_TRUE(frame == other.frame) << "the view shows something else";
    }
};

}  // namespace quellix::test
