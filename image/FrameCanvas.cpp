/*
 * Prepares an animation's canvas and undoes what frames drew on it. Clear, Keep and Restore check
 * no bounds, so a frame's rectangle must go through Clip first. Keep copies the pixels before the
 * frame is drawn, and Restore copies them back using the rectangle Keep remembered.
 */
#include "image/FrameCanvas.h"

#include <algorithm>
#include <cstring>

#include "image/RgbaDecoding.h"
#include "seams/Allocation.h"

namespace quellix {

bool FrameCanvas::Make(std::int32_t width, std::int32_t height, PictureKind kind) {
    m_picture = RgbaPicture(width, height, kind);
    if (!m_picture.rows) return false;
    std::memset(m_picture.rows.get(), 0, m_picture.Bytes());
    m_picture.opaque = false;
    return true;
}

CanvasRect FrameCanvas::Clip(std::int64_t left, std::int64_t top, std::int64_t width,
                             std::int64_t height) const {
    // The sums are 64-bit, so 32-bit coordinates cannot overflow them. On a canvas 100 wide, left
    // -5 and width 20 give x0 = 0 and x1 = 15: 15 columns remain.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + width, m_picture.width);
    const std::int64_t y1 = std::min<std::int64_t>(top + height, m_picture.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
            static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

void FrameCanvas::Clear(const CanvasRect& rect) {
    for (std::int32_t y = rect.top; y < rect.top + rect.height; ++y) {
        std::memset(At(rect.left, y), 0, static_cast<std::size_t>(rect.width) * 4);
    }
}

bool FrameCanvas::Keep(const CanvasRect& rect) {
    m_keptRect = rect;
    if (rect.Empty()) return true;
    if (!m_kept) {
        m_kept = TryAllocateArray<std::uint8_t>(m_picture.Bytes());
        if (!m_kept) {
            // With a height of 0, a later Restore copies no rows and leaves the null buffer alone.
            m_keptRect = {};
            return false;
        }
    }
    // Rows are packed at the rectangle's own width, so Restore must step by the same rowBytes.
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
    for (std::int32_t y = 0; y < rect.height; ++y) {
        std::memcpy(m_kept.get() + rowBytes * static_cast<std::size_t>(y),
                    At(rect.left, rect.top + y), rowBytes);
    }
    return true;
}

void FrameCanvas::Restore() {
    const CanvasRect& rect = m_keptRect;
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
    for (std::int32_t y = 0; y < rect.height; ++y) {
        std::memcpy(At(rect.left, rect.top + y),
                    m_kept.get() + rowBytes * static_cast<std::size_t>(y), rowBytes);
    }
}

}  // namespace quellix
