// Frames the main dialog draws, and the frame the model says it should draw.
#pragma once

#include <QImage>

#include "support/FrameReference.h"
#include "support/GLReadback.h"
#include "support/TestQuellixDlg.h"

namespace quellix::test {

// Within this many levels per channel a pixel counts as matching the model;
// llvmpipe's filtering weights are 8-bit, so a few levels of rounding remain.
inline constexpr int kChannelTolerance = 8;
// Share of pixels allowed beyond that: where the displacement straddles a
// sharp edge of the picture.
inline constexpr double kOutlierShare = 0.005;

// The frame as the view would show it now: drawn again by the tick (which
// otherwise draws only what changed), twice, since the quad's corners map as
// intended from the second frame on.
inline QImage DrawFrame(TestQuellixDlg& dlg) {
    for (int tick = 0; tick < 2; ++tick) {
        dlg.GLContext().InvalidateFrame();
        dlg.OnTimer(0);
    }
    return dlg.GLContext().ReadFrame().convertToFormat(QImage::Format_RGB32);
}

// The model's frame for `picture` under the dialog's current displacement
// texture: fitted into the view, over the window's colour.
inline QImage ExpectedFrame(TestQuellixDlg& dlg, const TextureImage& picture) {
    dlg.GLContext().MakeCurrent();
    const TextureImage noise = ReadTexture(dlg.Scene().NoiseTexture());
    const QImage frame = dlg.GLContext().ReadFrame();
    return FittedReferenceFrame(picture, noise, frame.width(), frame.height(),
                                GetSysColor(COLOR_BTNFACE), dlg.Document().Edges());
}

inline FrameDifference DifferenceFromModel(TestQuellixDlg& dlg, const TextureImage& picture) {
    const QImage frame = DrawFrame(dlg);
    return CompareFrames(frame, ExpectedFrame(dlg, picture), kChannelTolerance);
}

}  // namespace quellix::test
