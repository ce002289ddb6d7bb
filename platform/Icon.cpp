#include "platform/Icon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <cstddef>
#include <cstdint>

#include "resources/Resources.h"

namespace quellix {

// The icon resource holds each size rendered from the artwork at build time
// (tools/render-icon.cpp): its side in 4 bytes, least significant first, then
// side x side RGBA pixels, top row first. Plain pixels, so that showing the
// icon loads none of Qt's image-format plugins; each size drawn for itself,
// so that every size is sharp.
CIcon LoadIconResource(int id) {
    const auto bytes = FindResource(id, kIconResource);
    if (!bytes) return {};
    QIcon icon;
    std::size_t at = 0;
    while (bytes->size() - at >= 4) {
        std::uint32_t side = 0;
        for (std::size_t i = 0; i < 4; ++i) side |= std::uint32_t{(*bytes)[at + i]} << (8 * i);
        at += 4;
        if (side == 0 || side > 4096 || (bytes->size() - at) / 4 / side < side) break;
        const int size = static_cast<int>(side);
        const QImage image(bytes->data() + at, size, size, size * 4, QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image));
        at += static_cast<std::size_t>(side) * side * 4;
    }
    return CIcon(icon);
}

}  // namespace quellix

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
        default:
            return 0;
    }
}
