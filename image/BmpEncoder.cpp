#include "image/BmpEncoder.h"

#include <array>
#include <limits>

#include "image/BandPipeline.h"
#include "image/ConvertedBands.h"

namespace quellix {
namespace {

constexpr std::size_t kHeadersBytes = 14 + 40;
// Four times the usual band: the rows need nothing more than a copy, and a
// file's writer passes pieces this large straight to the system (measured on
// tmpfs at 4096 x 4096: 35 against 42 ms).
constexpr std::size_t kBmpBandBytes = 1024 * 1024;

// Shifts store the low byte first whatever the host's byte order: 0x4D42 becomes 0x42, 0x4D.
void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool WriteBmp(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    const std::size_t stride = RowStride(PixelLayout::Bgr24, rows.Width());
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(rows.Height());
    if (kHeadersBytes + pixelBytes > std::numeric_limits<std::uint32_t>::max()) return false;

    std::array<std::uint8_t, kHeadersBytes> header{};
    std::uint8_t* file = header.data();
    Put16(file + 0, 0x4D42);  // "BM"
    Put32(file + 2, static_cast<std::uint32_t>(kHeadersBytes + pixelBytes));
    Put32(file + 10, static_cast<std::uint32_t>(kHeadersBytes));
    std::uint8_t* info = file + 14;
    Put32(info + 0, 40);
    Put32(info + 4, static_cast<std::uint32_t>(rows.Width()));
    Put32(info + 8, static_cast<std::uint32_t>(rows.Height()));  // positive: bottom-up
    Put16(info + 12, 1);                                         // planes
    Put16(info + 14, 24);                                        // bits per pixel
    Put32(info + 16, 0);                                         // uncompressed
    Put32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    Put32(info + 24, 2835);  // 72 dots per inch, in dots per metre
    Put32(info + 28, 2835);
    if (!sink(header)) return false;
    ConvertedBandWork work;
    work.take = [&](const ConvertedBand& band) {
        return sink({band.rows, band.stride * static_cast<std::size_t>(band.count)});
    };
    work.bandBytes = kBmpBandBytes;
    return ForEachConvertedBand(rows, StoredPixels::Bgr, stride, RowOrder::BottomUp,
                                EncoderThreads(options.threads), work);
}

}  // namespace quellix
