// A picture in memory: its pixels, rows from the bottom of the picture up (the
// first row becomes texture coordinate t = 0), in one of two layouts:
//   Bgr24   3 bytes per pixel, blue, green, red, each row padded to a multiple
//           of 4 bytes: what BMP files store, and what the built-in picture is,
//           read straight from the file into the picture's buffer;
//   Rgba32  4 bytes per pixel, red, green, blue, alpha (not premultiplied),
//           rows packed: what the other kinds of file are read into, since the
//           driver copies it into its storage without converting.
// Both are walked the same way (Row, Stride, RowBytes, PixelBytes), and
// turned into what a file or a consumer stores by one conversion
// (image/RowConversion.h). Two, not one: BMP rows come from the file as
// Bgr24; turned into Rgba32 as they are read, a 4096 x 4096 BMP took 5% longer
// to reach the texture (29% when turned after the read) and would hold a third
// more memory for as long as it is shown (bench/image/bench_layouts).
// It also carries what a file written from it should keep: the embedded
// colour profile, PNG's other colour chunks, and whether it can be
// transparent at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quellix {

using PixelBuffer = std::unique_ptr<std::uint8_t[]>;

enum class PixelLayout { Bgr24, Rgba32 };

// The kind of file a picture was read from.
enum class PictureKind { Bmp, Png, Jpeg, Webp, Tiff, Gif };

// The order rows come in or are wanted in: the upright picture's top row
// first (most kinds of file), or its bottom row first (BMP).
enum class RowOrder { TopDown, BottomUp };

constexpr std::size_t BytesPerPixel(PixelLayout layout) {
    return layout == PixelLayout::Rgba32 ? 4 : 3;
}

// Bytes per stored row of a picture `width` pixels wide.
constexpr std::size_t RowStride(PixelLayout layout, std::int32_t width) {
    const std::size_t packed = static_cast<std::size_t>(width) * BytesPerPixel(layout);
    return layout == PixelLayout::Bgr24 ? (packed + 3u) / 4u * 4u : packed;
}

// What a PNG says of its pixels' colours besides a profile, as its chunks
// hold it: gAMA (the gamma the file was made with, times 100000), cHRM (the
// white point and the red, green and blue primaries, each x then y, times
// 100000) and sRGB (the rendering intent, 0 to 3).
struct ColourChunks {
    std::optional<std::uint32_t> gamma;
    std::optional<std::array<std::uint32_t, 8>> chromaticities;
    std::optional<std::uint8_t> srgbIntent;

    bool Empty() const { return !gamma && !chromaticities && !srgbIntent; }
    bool operator==(const ColourChunks&) const = default;
};

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::Bgr24;
    PixelBuffer rows;
    // False when some pixel may be transparent (only Rgba32 pictures can be).
    bool opaque = true;
    // Where it came from, and whether that kind lost detail (JPEG, lossy WebP).
    PictureKind kind = PictureKind::Bmp;
    bool lossy = false;
    // The embedded ICC colour profile, as the file held it, where it
    // describes these pixels (image/ColourProfile.h); empty: none.
    std::vector<std::uint8_t> iccProfile;
    // PNG's other colour chunks, where the pixels are still those they describe.
    ColourChunks colourChunks;

    // Bytes a pixel takes: 3 or 4.
    std::size_t PixelBytes() const { return BytesPerPixel(layout); }
    // Bytes of a row's pixels, without the padding that may follow them.
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * PixelBytes(); }
    // Bytes from one row to the next.
    std::size_t Stride() const { return RowStride(layout, width); }
    std::size_t Bytes() const { return Stride() * static_cast<std::size_t>(height); }
    // Row `y` counted from the bottom.
    const std::uint8_t* Row(std::int32_t y) const {
        return rows.get() + Stride() * static_cast<std::size_t>(y);
    }
    std::uint8_t* Row(std::int32_t y) {
        return rows.get() + Stride() * static_cast<std::size_t>(y);
    }
};

}  // namespace quellix
