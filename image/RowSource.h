// Rows of a picture made on demand: what the encoders write from. A picture
// in memory is one (PictureRows); the displaced picture is another, rendered
// band by band while the encoder writes, so that no picture-sized output
// buffer is ever needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/Picture.h"

namespace quellix {

class RowSource {
public:
    virtual ~RowSource() = default;

    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // The layout of the rows Fill writes.
    virtual PixelLayout Layout() const = 0;
    // False when some pixel may be transparent.
    virtual bool Opaque() const = 0;
    // Whether the rows are opaque whatever Opaque() says: Bgr24 rows hold no alpha.
    bool OpaqueRows() const { return Opaque() || Layout() == PixelLayout::Bgr24; }

    // Writes rows y .. y + count - 1, counted from the bottom, row y first,
    // into `out`, rows `stride` bytes apart (at least RowStride(Layout(),
    // Width())). Safe to call from several threads at once for any rows;
    // the same rows always get the same bytes. False, with `out` undefined,
    // when the rows are not all inside the picture.
    virtual bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
                      std::size_t stride) const = 0;
};

// The rows of a picture in memory, as they are.
class PictureRows final : public RowSource {
public:
    explicit PictureRows(const Picture& picture) : m_picture(picture) {}

    std::int32_t Width() const override { return m_picture.width; }
    std::int32_t Height() const override { return m_picture.height; }
    PixelLayout Layout() const override { return m_picture.layout; }
    bool Opaque() const override { return m_picture.opaque; }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        if (y < 0 || count < 0 || count > m_picture.height - y) return false;
        const std::size_t used = m_picture.Stride();
        for (std::int32_t i = 0; i < count; ++i) {
            std::memcpy(out + stride * static_cast<std::size_t>(i), m_picture.Row(y + i), used);
        }
        return true;
    }

private:
    const Picture& m_picture;
};

}  // namespace quellix
