#include "image/PictureEncoding.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <csetjmp>
#include <limits>
#include <string>

namespace quellix {
namespace {

constexpr std::size_t kBmpHeadersBytes = 14 + 40;

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool IsStorable(const Picture& picture) {
    return picture.width > 0 && picture.height > 0 && picture.rows;
}

struct PngOutput {
    const ByteSink* sink;
};

void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    const auto* output = static_cast<const PngOutput*>(png_get_io_ptr(png));
    if (!(*output->sink)({data, length})) png_error(png, "the file refused the bytes");
}

void PngFlush(png_structp /*png*/) {}

[[noreturn]] void PngFail(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

void PngIgnoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Holds nothing that needs destroying: libpng leaves it by longjmp on failure.
bool EncodePng(png_structp png, png_infop info, const Picture& picture) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Measured on displaced photographs: the averaging filter with run-length
    // deflate comes within 1% of zlib's default size at a sixth of its time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_bgr(png);
    // PNG rows run from the top; ours from the bottom.
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        png_write_row(png, picture.Row(y));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<PictureFormat> PictureFormatOfName(const std::filesystem::path& name) {
    std::string extension = name.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") return PictureFormat::Png;
    if (extension == ".bmp") return PictureFormat::Bmp;
    return std::nullopt;
}

bool WriteBmp(const Picture& picture, const ByteSink& sink) {
    if (!IsStorable(picture)) return false;
    const std::uint64_t pixelBytes = picture.Bytes();
    if (kBmpHeadersBytes + pixelBytes > std::numeric_limits<std::uint32_t>::max()) return false;

    std::array<std::uint8_t, kBmpHeadersBytes> header{};
    std::uint8_t* file = header.data();
    Put16(file + 0, 0x4D42);  // "BM"
    Put32(file + 2, static_cast<std::uint32_t>(kBmpHeadersBytes + pixelBytes));
    Put32(file + 10, static_cast<std::uint32_t>(kBmpHeadersBytes));
    std::uint8_t* info = file + 14;
    Put32(info + 0, 40);
    Put32(info + 4, static_cast<std::uint32_t>(picture.width));
    Put32(info + 8, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up
    Put16(info + 12, 1);                                          // planes
    Put16(info + 14, 24);                                         // bits per pixel
    Put32(info + 16, 0);                                          // uncompressed
    Put32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    Put32(info + 24, 2835);  // 72 dots per inch, in dots per metre
    Put32(info + 28, 2835);
    return sink(header) && sink({picture.rows.get(), static_cast<std::size_t>(pixelBytes)});
}

bool WritePng(const Picture& picture, const ByteSink& sink) {
    if (!IsStorable(picture)) return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    bool written = false;
    if (info) {
        PngOutput output{&sink};
        png_set_write_fn(png, &output, PngWriteBytes, PngFlush);
        written = EncodePng(png, info, picture);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

bool WritePicture(const Picture& picture, PictureFormat format, const ByteSink& sink) {
    return format == PictureFormat::Bmp ? WriteBmp(picture, sink) : WritePng(picture, sink);
}

}  // namespace quellix
