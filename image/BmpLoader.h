// Reading 24-bit BMP pictures into pixel buffers: from files the user picks and
// from the picture built into the program. No toolkit, no GL.
//
// A pixel buffer holds 3 bytes per pixel in the order blue, green, red, rows
// from the picture's bottom row up, each row padded to a multiple of 4 bytes
// (BmpRowStride). Files stored top-down are turned upright while loading, so
// every loaded picture has a positive height and that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

using PixelBuffer = std::unique_ptr<std::uint8_t[]>;

// Reads a 24-bit BMP file. Clears the outputs first; `width` and `height` are
// set from the header just before the pixel buffer is allocated. On failure
// `pixels` stays empty, and the user has been told why where that helps.
bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 PixelBuffer& pixels);

// Reads the built-in picture (bitmap resource 130) the same way.
bool LoadBmpResource(std::int32_t& width, std::int32_t& height, PixelBuffer& pixels);

namespace quellix {

// Bytes per stored row of a 24-bit picture `width` pixels wide (padded to 4).
constexpr std::size_t BmpRowStride(std::int32_t width) {
    return ((static_cast<std::size_t>(width) * 3u + 3u) / 4u) * 4u;
}

}  // namespace quellix
