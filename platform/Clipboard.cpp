#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

namespace quellix {

void CopyPictureToClipboard(const Picture& picture) {
    const bool rgba = picture.layout == PixelLayout::Rgba32;
    // Transparency goes with the picture, to programs that take it.
    QImage image(picture.width, picture.height,
                 rgba ? QImage::Format_RGBA8888 : QImage::Format_BGR888);
    if (image.isNull()) return;
    // Our rows run from the bottom, an image's from the top.
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(image.scanLine(picture.height - 1 - y), picture.Row(y), picture.RowBytes());
    }
    QGuiApplication::clipboard()->setImage(image);
}

}  // namespace quellix
