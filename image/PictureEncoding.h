// Pictures written as files of every kind people use: PNG, 24-bit BMP, JPEG,
// WebP, TIFF and GIF. Every encoder takes its rows from a RowSource as it needs
// them (rendered on worker threads a few bands ahead, never the whole picture
// at once where the kind allows) and hands the file's bytes, in order, to a
// sink. No toolkit, no GL; nothing is printed.
//
// What each kind keeps:
//   PNG   8-bit RGB, or RGBA for a source that may be transparent; the colour
//         profile in iCCP, gAMA, cHRM and sRGB as given, the description as tEXt "Description"
//         (iTXt when it is not ASCII). Compressed on all cores; the same bytes whatever the number
//         of threads.
//   BMP   24 bits, 40-byte header, rows bottom-up; transparency over white.
//   JPEG  baseline, the caller's quality, a restart between bands of rows,
//         compressed on all cores; the profile in APP2 segments, the
//         description in a COM segment; transparency over white.
//   WebP  lossy at the caller's quality or lossless, alpha kept; the profile
//         in ICCP, the description as EXIF ImageDescription.
//   TIFF  8-bit RGB or RGBA (unassociated alpha), Deflate with horizontal
//         differencing, one strip per band, compressed on all cores; the
//         profile in its tag (34675), the description in ImageDescription.
//   GIF   one frame of up to 256 colours made for the picture, error
//         diffused; pixels with alpha under 128 transparent; the description
//         in a comment, the profile in an ICCRGBG1 application block.
//         (image/AnimationEncoding.h writes several frames.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/RowSource.h"

namespace quellix {

enum class PictureFormat { Png, Bmp, Jpeg, Webp, Tiff, Gif };

// By the name's extension, any case: .png .bmp .jpg .jpeg .webp .tif .tiff
// .gif; nothing otherwise.
std::optional<PictureFormat> PictureFormatOfName(const std::filesystem::path& name);
// "png", "bmp", "jpeg" or "jpg", "webp", "tiff" or "tif", "gif" (any case),
// as --format takes them; nothing otherwise.
std::optional<PictureFormat> PictureFormatOfKeyword(std::string_view word);
// ".png", ".bmp", ".jpg", ".webp", ".tif", ".gif".
std::string_view ExtensionOf(PictureFormat format);

// The order the kind's encoder takes rows in: from the bottom for BMP, from
// the top for the others.
constexpr RowOrder EncodedOrder(PictureFormat format) {
    return format == PictureFormat::Bmp ? RowOrder::BottomUp : RowOrder::TopDown;
}

// Whether the kind's encoder takes each row once: GIF goes over the picture
// twice, once for its palette and once to write it.
constexpr bool TakesEachRowOnce(PictureFormat format) { return format != PictureFormat::Gif; }

// Nothing when a file of `format` can hold a width x height picture;
// otherwise why not ("JPEG files hold at most 65500 x 65500 pixels").
std::optional<std::string> FormatRefusal(PictureFormat format, std::int32_t width,
                                         std::int32_t height);

struct EncodeOptions {
    int quality = 92;       // JPEG and lossy WebP, 1..100 (clamped)
    bool lossless = false;  // WebP: lossless
    // Written unchanged where the kind holds one.
    std::vector<std::uint8_t> iccProfile;
    // PNG's gAMA, cHRM and sRGB chunks, written as they are (sRGB only
    // without a profile, which takes its place); other kinds have no room
    // for them.
    ColourChunks colourChunks;
    // e.g. "Quellix level 50 seed 7"; empty: none. UTF-8.
    std::string description;
    unsigned threads = 0;  // 0: as many as the process may run on
    // Asked now and then while an encoder works without taking rows (WebP's
    // own passes); true stops it, as a refused row or byte does. Empty: never.
    std::function<bool()> stopped;
};

// Takes the next bytes of the file; false stops the encoder (the sink knows why).
using ByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

// False when the sink refused bytes (it is never called again then), the
// picture is empty or too large for the kind, its rows could not be made,
// or memory ran short. The same rows and options give the same bytes.
// `refusal`, when given, says why the kind's library could not code the
// picture, where that is its own limit rather than memory.
bool WritePicture(const RowSource& rows, PictureFormat format, const EncodeOptions& options,
                  const ByteSink& sink, std::string* refusal = nullptr);

}  // namespace quellix
