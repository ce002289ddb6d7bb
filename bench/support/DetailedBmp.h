// A 24-bit BMP file of fine detail everywhere, written row by row (an
// 8000 x 8000 file is 192 MB), so that any change of the displacement shows
// on the screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quellix::bench {

// Fills a 54-byte header in little-endian order through `put`, then writes the rows one at a time
// from a single reused buffer, so that memory stays at one row whatever the height. The result is
// the stream's state after the flush, which also covers a failed open or an earlier failed write.
inline bool WriteDetailedBmp(const std::filesystem::path& path, std::int32_t width,
                             std::int32_t height) {
    // Rows are padded to a multiple of 4 bytes: width 3 has 9 bytes of pixels and a stride of 12.
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(stride) * height;
    std::vector<std::uint8_t> header(54, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + pixelBytes), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(pixelBytes), 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 54);
    std::vector<std::uint8_t> row(stride, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width) * 3; ++i) {
            // n is the byte's offset in the pixel data, so the pattern differs from row to row; n
            // = 7 gives 259 + 1 = 260, stored as 4.
            const std::uint64_t n = static_cast<std::uint64_t>(y) * stride + i;
            row[i] = static_cast<std::uint8_t>(n * 37 + n / 7);
        }
        out.write(reinterpret_cast<const char*>(row.data()), stride);
    }
    return static_cast<bool>(out.flush());
}

}  // namespace quellix::bench
