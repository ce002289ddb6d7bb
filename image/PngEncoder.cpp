#include "image/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "image/BandPipeline.h"
#include "image/RowConversion.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/ZlibLibrary.h"

namespace quellix {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// CMF: deflate with a 32 KiB window; FLG: the fastest level, FCHECK so that
// the pair is a multiple of 31.
constexpr std::array<std::uint8_t, 2> kZlibHeader = {0x78, 0x01};
constexpr std::uint8_t kFilterAverage = 3;
// Room left after each band's deflate bytes for the stream's trailer and the
// chunk's CRC.
constexpr std::size_t kTailRoom = 4 + 4;
// Chunks hold at most 2^31 - 1 bytes; a band stays far below.
constexpr std::size_t kMaxBandBytes = std::size_t{1} << 30;

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, data, part));
        data += part;
        size -= part;
    }
    return crc;
}

void Append(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The profile's name is ours to choose; readers look only at its bytes.
bool WriteIccProfile(const ByteSink& sink, const std::vector<std::uint8_t>& profile) {
    std::vector<std::uint8_t> data;
    Append(data, "ICC Profile");
    data.push_back(0);
    data.push_back(0);  // zlib
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    const std::size_t start = data.size();
    data.resize(start + size);
    if (compress2(data.data() + start, &size, profile.data(), static_cast<uLong>(profile.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    data.resize(start + size);
    return WritePngChunk(sink, "iCCP", data);
}

void AppendBig32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// gAMA and cHRM, and sRGB where no profile stands in its place (the format
// allows one of the two).
bool WriteColourChunks(const ByteSink& sink, const ColourChunks& chunks, bool profile) {
    if (chunks.gamma) {
        std::vector<std::uint8_t> data;
        AppendBig32(data, *chunks.gamma);
        if (!WritePngChunk(sink, "gAMA", data)) return false;
    }
    if (chunks.chromaticities) {
        std::vector<std::uint8_t> data;
        for (const std::uint32_t value : *chunks.chromaticities) AppendBig32(data, value);
        if (!WritePngChunk(sink, "cHRM", data)) return false;
    }
    if (chunks.srgbIntent && !profile) {
        const std::array<std::uint8_t, 1> intent = {*chunks.srgbIntent};
        if (!WritePngChunk(sink, "sRGB", intent)) return false;
    }
    return true;
}

// tEXt holds Latin-1, so text beyond ASCII goes to iTXt as UTF-8. Neither
// may hold a zero byte: the text ends there.
bool WriteDescription(const ByteSink& sink, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::vector<std::uint8_t> data;
    Append(data, "Description");
    data.push_back(0);
    if (!ascii) {
        // Uncompressed, no language, no translated keyword.
        data.insert(data.end(), {0, 0, 0, 0});
    }
    Append(data, text);
    return WritePngChunk(sink, ascii ? "tEXt" : "iTXt", data);
}

class Deflater {
public:
    Deflater() = default;
    ~Deflater() {
        if (m_ready) deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // A fresh raw stream for the next band: no header, nothing carried from
    // the band before, so that any worker can make any band.
    bool Begin() {
        if (m_ready) return deflateReset(&m_stream) == Z_OK;
        m_stream = {};
        // Measured on displaced photographs: the averaging filter with
        // run-length deflate comes within 1% of zlib's default size at a
        // sixth of its time. Run-length matches reach back one byte only, so
        // starting each band afresh costs no compression.
        m_ready = deflateInit2(&m_stream, 1, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
        return m_ready;
    }

    // Deflates `in` onto `out` from `at` on, growing it as needed; ends with
    // a full flush, or with the stream's end for the last band.
    bool Run(const std::vector<std::uint8_t>& in, bool last, std::vector<std::uint8_t>& out,
             std::size_t at) {
        m_stream.next_in = const_cast<Bytef*>(in.data());
        m_stream.avail_in = static_cast<uInt>(in.size());
        const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
        std::size_t room = deflateBound(&m_stream, static_cast<uLong>(in.size())) + 64;
        for (;;) {
            out.resize(at + room + kTailRoom);
            m_stream.next_out = out.data() + at;
            m_stream.avail_out = static_cast<uInt>(room);
            const int result = deflate(&m_stream, flush);
            at += room - m_stream.avail_out;
            if (result == Z_STREAM_ERROR) return false;
            const bool done = last ? result == Z_STREAM_END : m_stream.avail_out > 0;
            if (done) break;
            room = std::max<std::size_t>(room, 4096);
        }
        out.resize(at);
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

struct PngBand {
    std::vector<std::uint8_t>
        source;  // the band's rows (and the row above) as the source fills them
    std::vector<std::uint8_t> previous;  // the row above, stored pixels
    std::vector<std::uint8_t> current;   // this row, stored pixels
    std::vector<std::uint8_t> filtered;  // the band's filtered rows, deflate's input
    std::vector<std::uint8_t> chunk;     // room, deflate's output, room
    Deflater deflater;
    std::uint32_t adler = 1;
    std::uint32_t crc = 0;
};

// The average filter: each byte less the mean of its left and upper
// neighbours (zero outside the picture).
void FilterAverage(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                   std::size_t pixelBytes, std::uint8_t* out) {
    out[0] = kFilterAverage;
    ++out;
    for (std::size_t i = 0; i < pixelBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
    }
    for (std::size_t i = pixelBytes; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - pixelBytes] + above[i]) >> 1));
    }
}

// The rows of one picture as a zlib stream in chunks of one band each:
// IDAT, or fdAT with a sequence number before the data.
class PngPixelWriter {
public:
    PngPixelWriter(const RowSource& rows, bool alpha, std::uint32_t* sequence)
        : m_rows(rows),
          m_width(rows.Width()),
          m_height(rows.Height()),
          m_layout(rows.Layout()),
          m_opaque(!alpha || rows.OpaqueRows()),
          m_pixels(alpha ? StoredPixels::Rgba : StoredPixels::Rgb),
          m_pixelBytes(StoredBytesPerPixel(m_pixels)),
          m_rowBytes(static_cast<std::size_t>(m_width) * m_pixelBytes),
          m_sourceStride(RowStride(m_layout, m_width)),
          m_bandRows(RowsPerBand(m_rowBytes)),
          m_bands((static_cast<std::size_t>(m_height) + static_cast<std::size_t>(m_bandRows) - 1) /
                  static_cast<std::size_t>(m_bandRows)),
          m_sequence(sequence),
          m_chunkHead(sequence ? 12 : 8) {}

    bool Write(unsigned threads, const ByteSink& sink) {
        if ((m_rowBytes + 1) * static_cast<std::size_t>(m_bandRows) > kMaxBandBytes) return false;
        if (m_sequence && *m_sequence > std::numeric_limits<std::uint32_t>::max() - m_bands) {
            return false;
        }
        // Twice the workers: each has a band to make while finished ones wait
        // to be written.
        const std::size_t window = std::size_t{2} * threads;
        std::vector<PngBand> slots(threads > 1 ? window : 1);
        const bool written = RunOrderedBands(
            m_bands, threads, window,
            [&](std::size_t band, std::size_t slot) { return MakeBand(band, slots[slot]); },
            [&](std::size_t band, std::size_t slot) { return TakeBand(band, slots[slot], sink); });
        if (written && m_sequence) *m_sequence += static_cast<std::uint32_t>(m_bands);
        return written;
    }

private:
    // PNG rows run from the top; band 0 holds the top rows. Our rows count
    // from the bottom.
    bool MakeBand(std::size_t band, PngBand& out) const {
        const auto top = static_cast<std::int32_t>(band) * m_bandRows;  // first PNG row
        const std::int32_t count = std::min(m_bandRows, m_height - top);
        const std::int32_t lowest = m_height - top - count;  // our row at the band's foot
        const bool hasAbove = top > 0;
        const std::int32_t filled = count + (hasAbove ? 1 : 0);
        out.source.resize(m_sourceStride * static_cast<std::size_t>(filled));
        if (!m_rows.Fill(lowest, filled, out.source.data(), m_sourceStride)) return false;
        out.previous.assign(m_rowBytes, 0);
        out.current.resize(m_rowBytes);
        out.filtered.resize((m_rowBytes + 1) * static_cast<std::size_t>(count));
        // Source row i of the band is our row lowest + i; PNG order is the reverse.
        const auto sourceRow = [&](std::int32_t i) {
            return out.source.data() + m_sourceStride * static_cast<std::size_t>(i);
        };
        if (hasAbove) {
            ConvertRow(sourceRow(filled - 1), m_layout, m_opaque, out.previous.data(), m_pixels,
                       m_width);
        }
        for (std::int32_t r = 0; r < count; ++r) {
            ConvertRow(sourceRow(count - 1 - r), m_layout, m_opaque, out.current.data(), m_pixels,
                       m_width);
            FilterAverage(out.current.data(), out.previous.data(), m_rowBytes, m_pixelBytes,
                          out.filtered.data() + (m_rowBytes + 1) * static_cast<std::size_t>(r));
            out.previous.swap(out.current);
        }
        out.adler =
            static_cast<std::uint32_t>(adler32_z(1, out.filtered.data(), out.filtered.size()));

        const bool first = band == 0;
        const bool last = band + 1 == m_bands;
        std::size_t at = m_chunkHead;
        out.chunk.resize(m_chunkHead + (first ? kZlibHeader.size() : 0));
        if (first) {
            std::memcpy(out.chunk.data() + at, kZlibHeader.data(), kZlibHeader.size());
            at += kZlibHeader.size();
        }
        if (!out.deflater.Begin() || !out.deflater.Run(out.filtered, last, out.chunk, at)) {
            return false;
        }
        std::memcpy(out.chunk.data() + 4, m_sequence ? "fdAT" : "IDAT", 4);
        if (m_sequence) {
            PutBig32(out.chunk.data() + 8, *m_sequence + static_cast<std::uint32_t>(band));
        }
        out.crc = Crc(0, out.chunk.data() + 4, out.chunk.size() - 4);
        return true;
    }

    bool TakeBand(std::size_t band, PngBand& made, const ByteSink& sink) {
        m_adler = static_cast<std::uint32_t>(
            adler32_combine(m_adler, made.adler, static_cast<z_off_t>(made.filtered.size())));
        std::vector<std::uint8_t>& chunk = made.chunk;
        if (band + 1 == m_bands) {
            std::array<std::uint8_t, 4> adler{};
            PutBig32(adler.data(), m_adler);
            chunk.insert(chunk.end(), adler.begin(), adler.end());
            made.crc = Crc(made.crc, adler.data(), adler.size());
        }
        PutBig32(chunk.data(), static_cast<std::uint32_t>(chunk.size() - 8));
        std::array<std::uint8_t, 4> crc{};
        PutBig32(crc.data(), made.crc);
        chunk.insert(chunk.end(), crc.begin(), crc.end());
        return sink(chunk);
    }

    const RowSource& m_rows;
    const std::int32_t m_width;
    const std::int32_t m_height;
    const PixelLayout m_layout;
    const bool m_opaque;
    const StoredPixels m_pixels;
    const std::size_t m_pixelBytes;
    const std::size_t m_rowBytes;
    const std::size_t m_sourceStride;
    const std::int32_t m_bandRows;
    const std::size_t m_bands;
    std::uint32_t* const m_sequence;
    const std::size_t m_chunkHead;
    std::uint32_t m_adler = 1;
};

}  // namespace

void PutBig32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

bool WritePngChunk(const ByteSink& sink, const char (&type)[5],
                   std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 8> head{};
    PutBig32(head.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(head.data() + 4, type, 4);
    std::array<std::uint8_t, 4> tail{};
    PutBig32(tail.data(), Crc(Crc(0, head.data() + 4, 4), data.data(), data.size()));
    return sink(head) && (data.empty() || sink(data)) && sink(tail);
}

bool WritePngStart(std::int32_t width, std::int32_t height, bool alpha,
                   const EncodeOptions& options, const ByteSink& sink) {
    std::array<std::uint8_t, 13> header{};
    PutBig32(header.data(), static_cast<std::uint32_t>(width));
    PutBig32(header.data() + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;                             // bits per sample
    header[9] = alpha ? 6 : 2;                 // colour type: RGB with alpha, or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    if (!sink(kSignature) || !WritePngChunk(sink, "IHDR", header)) return false;
    if (!WriteColourChunks(sink, options.colourChunks, !options.iccProfile.empty())) return false;
    if (!options.iccProfile.empty() && !WriteIccProfile(sink, options.iccProfile)) return false;
    return options.description.empty() || WriteDescription(sink, options.description);
}

bool WritePngPixels(const RowSource& rows, bool alpha, unsigned threads, std::uint32_t* sequence,
                    const ByteSink& sink) {
    PngPixelWriter writer(rows, alpha, sequence);
    return writer.Write(threads, sink);
}

bool WritePng(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    const bool alpha = !rows.OpaqueRows();
    return WritePngStart(rows.Width(), rows.Height(), alpha, options, sink) &&
           WritePngPixels(rows, alpha, EncoderThreads(options.threads), nullptr, sink) &&
           WritePngChunk(sink, "IEND", {});
}

}  // namespace quellix
