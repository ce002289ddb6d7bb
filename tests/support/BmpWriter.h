// Builds BMP files byte by byte for tests, benchmarks and fuzzer seeds, so that
// every fixture shows in its own code which field is wrong. Starts from a
// sound 24-bit picture with distinct pixel and padding bytes; each setter
// changes one field or cuts the file. Also writes bytes to files in a
// temporary directory that removes itself.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quellix::test {

// Bytes per stored row of a 24-bit picture (rows padded to 4 bytes).
inline std::size_t StoredRowBytes(std::int32_t width) {
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

// `rows` rows of a `width`-pixel 24-bit picture in stored order, padding
// included. Pixel bytes follow a pattern that differs from row to row; padding
// bytes count up from 0xF0, so a reader that drops or shifts them shows.
inline std::vector<std::uint8_t> PatternRows(std::int32_t width, std::int32_t rows,
                                             std::uint8_t seed = 1) {
    const std::size_t stride = StoredRowBytes(width);
    const std::size_t used = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(rows));
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
        for (std::size_t i = 0; i < stride; ++i) {
            bytes[r * stride + i] = i < used ? static_cast<std::uint8_t>(r * 13 + i * 7 + seed)
                                             : static_cast<std::uint8_t>(0xF0 + (i - used));
        }
    }
    return bytes;
}

// The same rows in the opposite order.
inline std::vector<std::uint8_t> ReversedRows(const std::vector<std::uint8_t>& bytes,
                                              std::size_t stride) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t end = bytes.size(); end >= stride; end -= stride) {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end - stride),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// `height` rows of a smooth picture (gradients, no sharp edges) in stored
// order: what a displaced frame can be compared on without the noise of
// rounding at every edge.
inline std::vector<std::uint8_t> SmoothRows(std::int32_t width, std::int32_t height) {
    const std::size_t stride = StoredRowBytes(width);
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p =
                &rows[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            p[2] = static_cast<std::uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
        }
    }
    return rows;
}

class BmpWriter {
public:
    // A sound picture: 40-byte header, rows right after it, PatternRows pixels.
    BmpWriter(std::int32_t width, std::int32_t height)
        : m_width(width),
          m_height(height),
          m_rows(PatternRows(width, height < 0 ? -height : height)) {}

    BmpWriter& Signature(std::uint16_t value) {
        m_signature = value;
        return *this;
    }
    // bfSize as written; by default the file's real length.
    BmpWriter& FileSizeField(std::uint32_t value) {
        m_fileSizeField = value;
        return *this;
    }
    // bfOffBits as written; by default where the rows really start.
    BmpWriter& PixelOffset(std::uint32_t value) {
        m_pixelOffset = value;
        return *this;
    }
    // An information header of `bytes` bytes (40, 108, 124, ...), biSize to match.
    BmpWriter& InfoHeader(std::uint32_t bytes) {
        m_infoBytes = std::max<std::uint32_t>(bytes, 40);
        m_infoSizeField.reset();
        return *this;
    }
    // biSize alone; the header written keeps its length.
    BmpWriter& InfoSizeField(std::uint32_t value) {
        m_infoSizeField = value;
        return *this;
    }
    BmpWriter& Width(std::int32_t value) {
        m_width = value;
        return *this;
    }
    BmpWriter& Height(std::int32_t value) {
        m_height = value;
        return *this;
    }
    BmpWriter& Planes(std::uint16_t value) {
        m_planes = value;
        return *this;
    }
    BmpWriter& BitCount(std::uint16_t value) {
        m_bitCount = value;
        return *this;
    }
    BmpWriter& Compression(std::uint32_t value) {
        m_compression = value;
        return *this;
    }
    // The stored pixel bytes, in file order.
    BmpWriter& Rows(std::vector<std::uint8_t> bytes) {
        m_rows = std::move(bytes);
        return *this;
    }
    // Bytes between the headers and the rows (0xEE), as editors leave them.
    BmpWriter& Gap(std::size_t bytes) {
        m_gap = bytes;
        return *this;
    }
    // Bytes after the last row (0xDD).
    BmpWriter& Trailing(std::size_t bytes) {
        m_trailing = bytes;
        return *this;
    }
    // Cuts the finished file (or packed picture) to `bytes` bytes.
    BmpWriter& TruncateTo(std::size_t bytes) {
        m_truncateTo = bytes;
        return *this;
    }
    // Drops the last `bytes` bytes.
    BmpWriter& DropLast(std::size_t bytes) {
        m_dropLast = bytes;
        return *this;
    }

    const std::vector<std::uint8_t>& Rows() const { return m_rows; }
    std::size_t Stride() const { return StoredRowBytes(m_width); }

    // A whole BMP file: file header, information header, gap, rows, trailer.
    std::vector<std::uint8_t> File() const {
        const std::size_t rowsAt = kFileHeaderBytes + m_infoBytes + m_gap;
        const std::size_t length = rowsAt + m_rows.size() + m_trailing;
        std::vector<std::uint8_t> out;
        out.reserve(length);
        Put16(out, m_signature);
        Put32(out, m_fileSizeField.value_or(static_cast<std::uint32_t>(length)));
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, m_pixelOffset.value_or(static_cast<std::uint32_t>(rowsAt)));
        AppendBody(out);
        return Finish(std::move(out));
    }

    // The packed form the program embeds: information header, then the rows.
    std::vector<std::uint8_t> Dib() const {
        std::vector<std::uint8_t> out;
        AppendBody(out);
        return Finish(std::move(out));
    }

private:
    static constexpr std::size_t kFileHeaderBytes = 14;

    static void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    }

    void AppendBody(std::vector<std::uint8_t>& out) const {
        const std::size_t start = out.size();
        Put32(out, m_infoSizeField.value_or(m_infoBytes));
        Put32(out, static_cast<std::uint32_t>(m_width));
        Put32(out, static_cast<std::uint32_t>(m_height));
        Put16(out, m_planes);
        Put16(out, m_bitCount);
        Put32(out, m_compression);
        Put32(out, static_cast<std::uint32_t>(m_rows.size()));  // biSizeImage
        Put32(out, 2835);                                       // 72 dpi
        Put32(out, 2835);
        Put32(out, 0);  // biClrUsed
        Put32(out, 0);  // biClrImportant
        out.resize(start + m_infoBytes, 0);
        if (m_infoBytes >= 108) {
            // V4 and V5 headers: colour space "sRGB", as image editors write it.
            const std::uint32_t srgb = 0x73524742;
            for (int i = 0; i < 4; ++i)
                out[start + 56 + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(srgb >> (8 * i));
        }
        out.insert(out.end(), m_gap, 0xEE);
        out.insert(out.end(), m_rows.begin(), m_rows.end());
        out.insert(out.end(), m_trailing, 0xDD);
    }

    std::vector<std::uint8_t> Finish(std::vector<std::uint8_t> out) const {
        if (m_truncateTo && *m_truncateTo < out.size()) out.resize(*m_truncateTo);
        out.resize(out.size() - std::min(m_dropLast, out.size()));
        return out;
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<std::uint8_t> m_rows;
    std::uint16_t m_signature = 0x4D42;  // "BM"
    std::optional<std::uint32_t> m_fileSizeField;
    std::optional<std::uint32_t> m_pixelOffset;
    std::uint32_t m_infoBytes = 40;
    std::optional<std::uint32_t> m_infoSizeField;
    std::uint16_t m_planes = 1;
    std::uint16_t m_bitCount = 24;
    std::uint32_t m_compression = 0;
    std::size_t m_gap = 0;
    std::size_t m_trailing = 0;
    std::optional<std::size_t> m_truncateTo;
    std::size_t m_dropLast = 0;
};

// Writes `bytes` to `path`, replacing what was there; throws on failure.
inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when this object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quellix-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

    // Writes `bytes` to a file `name` inside the directory and returns its path.
    std::filesystem::path Write(const std::filesystem::path& name,
                                const std::vector<std::uint8_t>& bytes) const {
        const auto file = m_path / name;
        WriteBytes(file, bytes);
        return file;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace quellix::test
