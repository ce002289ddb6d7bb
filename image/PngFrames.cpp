// PNG files read a frame at a time: animated PNG's frames, or a PNG without
// acTL as its one frame. Debian's libpng reads no APNG chunks, so they are
// parsed here: acTL (frame and play counts), fcTL (a frame's place, time,
// dispose_op and blend_op) and fdAT (its data, numbered in one sequence
// with the fcTLs), each checksum checked. Opening reads the chunks before
// the pixels and walks the rest once, reading only the fcTLs and the fdATs'
// numbers, so that the frame count is known to be true and whether a pixel
// can show through is known before any frame is read.
//
// Each frame is decoded by libpng as a PNG of the frame's own size, streamed
// to it as it reads: the signature, the file's IHDR with the frame's width
// and height, the chunks its pixels need (iCCP for the profile, PLTE, tRNS),
// the frame's data as IDAT chunks with checksums of their own (each fdAT's
// checked first), and IEND. Its rows come as 8-bit RGBA, as the still
// reader's do, a band at a time (an interlaced frame whole), and are laid on
// the canvas at the frame's place by its blend_op: copied (source), or over
// what is there with straight alpha (over).
//
// libpng reports a fatal error by calling our error function, which longjmps
// back to Guarded; what the jump skips is libpng's (freed by
// png_destroy_read_struct in the decoder's destructor) or callbacks of ours
// that own nothing. Warnings are dropped.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "image/AnimationDecoders.h"
#include "image/ColourProfile.h"
#include "image/FrameCanvas.h"
#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"
#include "image/PngChunks.h"
#include "image/RgbaDecoding.h"
#include "seams/Allocation.h"

// Last: from here on the libraries' names stand for their functions, loaded when first called.
#include "image/PngLibrary.h"
#include "image/ZlibLibrary.h"

namespace quellix {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
// Longer profiles are left out: libpng takes none past 8 MB either.
constexpr std::uint32_t kLongestProfile = std::uint32_t{8} << 20;
constexpr std::int32_t kBandRows = 32;

constexpr std::uint8_t kDisposeNone = 0;
constexpr std::uint8_t kDisposeBackground = 1;
constexpr std::uint8_t kDisposePrevious = 2;
constexpr std::uint8_t kBlendSource = 0;
constexpr std::uint8_t kBlendOver = 1;

struct FrameControl {
    std::uint32_t sequence = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint16_t delayNumerator = 0;
    std::uint16_t delayDenominator = 0;
    std::uint8_t dispose = kDisposeNone;
    std::uint8_t blend = kBlendSource;

    std::uint32_t Milliseconds() const {
        // A denominator of 0 means hundredths.
        const std::uint32_t per = delayDenominator == 0 ? 100 : delayDenominator;
        return (std::uint32_t{delayNumerator} * 1000 + per / 2) / per;
    }
    bool Covers(std::uint32_t canvasWidth, std::uint32_t canvasHeight) const {
        return left == 0 && top == 0 && width == canvasWidth && height == canvasHeight;
    }
};

// An fcTL's data, judged against the canvas: false when it cannot be sound.
bool ParseControl(const std::vector<std::uint8_t>& data, std::uint32_t canvasWidth,
                  std::uint32_t canvasHeight, FrameControl& control) {
    if (data.size() != 26) return false;
    const std::uint8_t* p = data.data();
    control.sequence = BigEndian32(p);
    control.width = BigEndian32(p + 4);
    control.height = BigEndian32(p + 8);
    control.left = BigEndian32(p + 12);
    control.top = BigEndian32(p + 16);
    control.delayNumerator = BigEndian16(p + 20);
    control.delayDenominator = BigEndian16(p + 22);
    control.dispose = p[24];
    control.blend = p[25];
    return control.width > 0 && control.height > 0 &&
           std::uint64_t{control.left} + control.width <= canvasWidth &&
           std::uint64_t{control.top} + control.height <= canvasHeight &&
           control.dispose <= kDisposePrevious && control.blend <= kBlendOver;
}

// What the chunks before the pixels say.
struct PngLayout {
    std::vector<std::uint8_t> header;  // IHDR's data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    bool alpha = false;                 // an alpha channel or tRNS
    std::vector<std::uint8_t> profile;  // the iCCP chunk whole, or nothing
    std::vector<std::uint8_t> palette;  // the PLTE and tRNS chunks whole, in order
};

// One frame's PNG, as libpng reads it: made up as it is read from the
// prefix (signature to tRNS) and the frame's data chunks, until the first
// chunk that is not one of them, which is put back for the next frame.
class FrameStream {
public:
    FrameStream(PngChunks& chunks, std::vector<std::uint8_t> prefix, bool idat,
                std::uint32_t& sequence)
        : m_chunks(chunks), m_out(std::move(prefix)), m_idat(idat), m_sequence(sequence) {}

    // The next `count` bytes: false when there are none or the file failed.
    bool Produce(std::uint8_t* to, std::size_t count) {
        while (count > 0) {
            if (m_outUsed < m_out.size()) {
                const std::size_t n = std::min(count, m_out.size() - m_outUsed);
                std::memcpy(to, m_out.data() + m_outUsed, n);
                m_outUsed += n;
                to += n;
                count -= n;
            } else if (m_left > 0) {
                const std::size_t n = std::min<std::size_t>(count, m_left);
                if (!m_chunks.Data(to, n)) return false;
                m_crc = crc32(m_crc, to, static_cast<uInt>(n));
                m_left -= static_cast<std::uint32_t>(n);
                to += n;
                count -= n;
            } else if (m_inChunk) {
                if (!CloseChunk()) return false;
            } else if (m_ended || !NextChunk()) {
                return false;
            }
        }
        return true;
    }

    // Reads what libpng left of the frame's data, checksums checked.
    bool Finish() {
        std::uint8_t scratch[4096];
        for (;;) {
            while (m_left > 0) {
                const std::size_t n = std::min<std::size_t>(sizeof scratch, m_left);
                if (!m_chunks.Data(scratch, n)) return false;
                m_left -= static_cast<std::uint32_t>(n);
            }
            if (m_inChunk && !CloseChunk()) return false;
            if (m_ended) return true;
            if (!NextChunk()) return false;
        }
    }

private:
    void Out(std::span<const std::uint8_t> bytes) {
        m_out.assign(bytes.begin(), bytes.end());
        m_outUsed = 0;
    }

    bool CloseChunk() {
        if (!m_chunks.Checksum()) return false;
        m_inChunk = false;
        std::uint8_t crc[4];
        PutBigEndian32(crc, static_cast<std::uint32_t>(m_crc));
        Out(crc);
        return true;
    }

    bool NextChunk() {
        ChunkHeader header;
        if (!m_chunks.Header(header)) return false;
        if (!header.Is(m_idat ? "IDAT" : "fdAT")) {
            m_chunks.PutBack(header);
            Out(kIend);
            m_ended = true;
            return true;
        }
        std::uint32_t length = header.length;
        if (!m_idat) {
            std::uint8_t sequence[4];
            if (length < 4) return m_chunks.Fail(PngChunks::Fault::kDamaged);
            if (!m_chunks.Data(sequence, 4)) return false;
            if (BigEndian32(sequence) != m_sequence++) {
                return m_chunks.Fail(PngChunks::Fault::kDamaged);
            }
            length -= 4;
        }
        std::uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        PutBigEndian32(head, length);
        Out(head);
        m_crc = crc32(0, head + 4, 4);
        m_left = length;
        m_inChunk = true;
        return true;
    }

    PngChunks& m_chunks;
    std::vector<std::uint8_t> m_out;  // bytes made here, handed out first
    std::size_t m_outUsed = 0;
    bool m_idat;
    std::uint32_t& m_sequence;
    std::uint32_t m_left = 0;  // of the data chunk being passed on
    bool m_inChunk = false;
    bool m_ended = false;
    unsigned long m_crc = 0;  // of the IDAT made of it
};

struct FrameDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FrameStream* stream = nullptr;

    FrameDecoder() = default;
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;
    ~FrameDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

void ReadStream(png_structp png, png_bytep to, png_size_t count) {
    auto& decoder = *static_cast<FrameDecoder*>(png_get_io_ptr(png));
    if (!decoder.stream->Produce(to, count)) png_error(png, "no more bytes");
}

template <class Work>
bool Guarded(FrameDecoder& decoder, Work work) {
    if (setjmp(png_jmpbuf(decoder.png)) != 0) return false;
    work();
    return true;
}

// `from` over `to`, straight alpha both.
void Over(std::uint8_t* to, const std::uint8_t* from) {
    const unsigned alpha = from[3];
    if (alpha == 255) {
        std::memcpy(to, from, 4);
        return;
    }
    if (alpha == 0) return;
    const unsigned below = to[3] * (255 - alpha);  // the canvas's share, times 255
    const unsigned total = alpha * 255 + below;    // the alpha that results, times 255
    for (int c = 0; c < 3; ++c) {
        to[c] =
            static_cast<std::uint8_t>((from[c] * alpha * 255 + to[c] * below + total / 2) / total);
    }
    to[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

class PngFrames final : public AnimationReader {
public:
    PngFrames(const AnimationInfo& info, std::unique_ptr<HeldSource> held, PngLayout layout,
              std::optional<FrameControl> first, std::uint64_t pixelsAt)
        : AnimationReader(info),
          m_held(std::move(held)),
          m_layout(std::move(layout)),
          m_first(first),
          m_chunks(m_held->Source(), pixelsAt),
          m_sequence(first ? 1 : 0) {}

    // The canvas is made for the first frame, not at the open: a still
    // opened only to learn that it holds no animation costs no canvas.
    bool Start() {
        if (!m_canvas.Make(Info().width, Info().height, PictureKind::Png)) return false;
        m_canvas.Pixels().opaque = Info().opaque;
        return true;
    }

    const Picture& Canvas() const override { return m_canvas.Pixels(); }

protected:
    FrameRead ReadFrame() override {
        if (FramesGiven() == 0 && !Start()) return RefusedFrame(RefusedRead(kOutOfMemoryMessage));
        if (m_dispose == kDisposeBackground) m_canvas.Clear(m_rect);
        if (m_dispose == kDisposePrevious) m_canvas.Restore();
        const bool idat = FramesGiven() == 0 && m_first.has_value();
        FrameControl control;
        if (idat) {
            control = *m_first;
        } else if (!NextControl(control)) {
            return RefusedFrame(m_chunks.Refusal());
        }
        // On to the frame's first data chunk.
        for (ChunkHeader header;;) {
            if (!m_chunks.Header(header)) return RefusedFrame(m_chunks.Refusal());
            if (header.Is(idat ? "IDAT" : "fdAT")) {
                m_chunks.PutBack(header);
                break;
            }
            if (header.Is("fcTL") || header.Is("IEND") || !m_chunks.Pass()) {
                m_chunks.Fail(PngChunks::Fault::kDamaged);
                return RefusedFrame(m_chunks.Refusal());
            }
        }
        m_rect = m_canvas.Clip(control.left, control.top, control.width, control.height);
        // The first frame has nothing before it to go back to.
        m_dispose = FramesGiven() == 0 && control.dispose == kDisposePrevious ? kDisposeBackground
                                                                              : control.dispose;
        if (m_dispose == kDisposePrevious && !m_canvas.Keep(m_rect)) {
            return RefusedFrame(RefusedRead(kOutOfMemoryMessage));
        }
        if (const PictureRead drawn = Draw(control, idat); !drawn.Loaded()) {
            return RefusedFrame(drawn);
        }
        return GivenFrame(control.Milliseconds());
    }

private:
    // The next fcTL, the default image's IDATs and other chunks passed over.
    bool NextControl(FrameControl& control) {
        for (ChunkHeader header;;) {
            if (!m_chunks.Header(header)) return false;
            if (header.Is("IEND")) return m_chunks.Fail(PngChunks::Fault::kDamaged);
            if (!header.Is("fcTL")) {
                if (!m_chunks.Pass()) return false;
                continue;
            }
            std::vector<std::uint8_t> data;
            if (header.length != 26 || !m_chunks.Whole(header, data)) {
                return m_chunks.Fail(PngChunks::Fault::kDamaged);
            }
            if (!ParseControl(data, m_layout.width, m_layout.height, control) ||
                control.sequence != m_sequence++) {
                return m_chunks.Fail(PngChunks::Fault::kDamaged);
            }
            return true;
        }
    }

    PictureRead Draw(const FrameControl& control, bool idat) {
        std::vector<std::uint8_t> prefix(std::begin(kSignature), std::end(kSignature));
        std::vector<std::uint8_t> header = m_layout.header;
        PutBigEndian32(header.data(), control.width);
        PutBigEndian32(header.data() + 4, control.height);
        const std::vector<std::uint8_t> ihdr = WholeChunk("IHDR", header);
        prefix.insert(prefix.end(), ihdr.begin(), ihdr.end());
        const bool first = FramesGiven() == 0;
        if (first) prefix.insert(prefix.end(), m_layout.profile.begin(), m_layout.profile.end());
        prefix.insert(prefix.end(), m_layout.palette.begin(), m_layout.palette.end());
        FrameStream stream(m_chunks, std::move(prefix), idat, m_sequence);

        FrameDecoder decoder;
        decoder.stream = &stream;
        decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, Error, Warning);
        if (!decoder.png) return RefusedRead(kOutOfMemoryMessage);
        decoder.info = png_create_info_struct(decoder.png);
        if (!decoder.info) return RefusedRead(kOutOfMemoryMessage);
        png_structp png = decoder.png;
        png_infop info = decoder.info;
        png_set_read_fn(png, &decoder, ReadStream);
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        // Data that fails its checksum often fails to decode first: the rest
        // of the frame's data is read to tell which it was.
        const auto refusal = [&] {
            if (m_chunks.GetFault() == PngChunks::Fault::kNone) stream.Finish();
            return m_chunks.GetFault() != PngChunks::Fault::kNone ? m_chunks.Refusal()
                                                                  : RefusedRead(kPngDamagedMessage);
        };

        int passes = 1;
        png_size_t rowBytes = 0;
        png_byte colour = 0;  // as the file has it, before the rows are expanded
        if (!Guarded(decoder, [&] {
                png_read_info(png, info);
                colour = png_get_color_type(png, info);
                png_set_expand(png);
                if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
                if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
                if ((colour & PNG_COLOR_MASK_ALPHA) == 0 &&
                    png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
                    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
                }
                passes = png_set_interlace_handling(png);
                png_read_update_info(png, info);
                rowBytes = png_get_rowbytes(png, info);
            })) {
            return refusal();
        }
        const std::size_t frameRowBytes = std::size_t{control.width} * 4;
        if (rowBytes != frameRowBytes) return RefusedRead(kPngDamagedMessage);
        if (first) {
            png_charp name = nullptr;
            int compression = 0;
            png_bytep profile = nullptr;
            png_uint_32 length = 0;
            std::vector<std::uint8_t> bytes;
            if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile) {
                bytes.assign(profile, profile + length);
            }
            // Grey frames through a grey profile as the still is, frame by frame.
            const bool grey = (colour & PNG_COLOR_MASK_COLOR) == 0;
            m_settling = std::make_unique<ColourSettling>(
                std::move(bytes), grey ? DecodedColours::kGrey : DecodedColours::kRgb);
            m_canvas.Pixels().iccProfile = m_settling->SettledProfile();
        }

        // An interlaced frame's passes all go into the same rows: it is
        // decoded whole, then laid down.
        const auto rows = static_cast<std::int32_t>(control.height);
        const std::int32_t held = passes > 1 ? rows : std::min(rows, kBandRows);
        const std::size_t bytes = frameRowBytes * static_cast<std::size_t>(held);
        if (m_rowsBytes < bytes) {
            m_rows = TryAllocateArray<std::uint8_t>(bytes);
            m_rowsBytes = m_rows ? bytes : 0;
            if (!m_rows) return RefusedRead(kOutOfMemoryMessage);
        }
        std::vector<png_bytep> band(static_cast<std::size_t>(held));
        for (std::int32_t pass = 0; pass < passes; ++pass) {
            for (std::int32_t top = 0; top < rows; top += kBandRows) {
                if (m_held->Source().CancelRequested()) return CancelledRead();
                const std::int32_t count = std::min(kBandRows, rows - top);
                const std::int32_t at = passes > 1 ? top : 0;  // the band's first row in m_rows
                for (std::int32_t i = 0; i < count; ++i) {
                    band[static_cast<std::size_t>(i)] =
                        m_rows.get() + frameRowBytes * static_cast<std::size_t>(at + i);
                }
                if (!Guarded(decoder, [&] {
                        png_read_rows(png, band.data(), nullptr, static_cast<png_uint_32>(count));
                    })) {
                    return refusal();
                }
                if (passes == 1) Lay(control, top, count, m_rows.get());
            }
        }
        if (passes > 1) Lay(control, 0, rows, m_rows.get());
        if (!stream.Finish()) return m_chunks.Refusal();
        return LoadedRead({});
    }

    // The frame's rows `first` to `first + count - 1`, from `rows`, onto the canvas.
    void Lay(const FrameControl& control, std::int32_t first, std::int32_t count,
             std::uint8_t* rows) {
        const std::size_t rowBytes = std::size_t{control.width} * 4;
        if (m_settling)
            m_settling->SettleRow(rows,
                                  std::size_t{control.width} * static_cast<std::size_t>(count));
        const auto left = static_cast<std::int32_t>(control.left);
        const auto top = static_cast<std::int32_t>(control.top);
        for (std::int32_t i = 0; i < count; ++i, rows += rowBytes) {
            std::uint8_t* to = m_canvas.At(left, top + first + i);
            if (control.blend == kBlendSource) {
                std::memcpy(to, rows, rowBytes);
                continue;
            }
            for (std::size_t x = 0; x < rowBytes; x += 4) Over(to + x, rows + x);
        }
    }

    std::unique_ptr<HeldSource> m_held;
    std::unique_ptr<ColourSettling> m_settling;  // from the first frame on
    PngLayout m_layout;
    // The first frame's control, when it is the default image.
    std::optional<FrameControl> m_first;
    PngChunks m_chunks;
    std::uint32_t m_sequence;  // the next fcTL's or fdAT's
    FrameCanvas m_canvas;
    std::uint8_t m_dispose = kDisposeNone;  // of the frame before
    CanvasRect m_rect;                      // its part of the canvas
    PixelBuffer m_rows;
    std::size_t m_rowsBytes = 0;
};

}  // namespace

AnimationOpen OpenPngFrames(std::unique_ptr<HeldSource> held) {
    ByteSource& source = held->Source();
    PngChunks chunks(source, 0);
    PngLayout layout;
    const auto damaged = [&] {
        chunks.Fail(PngChunks::Fault::kDamaged);
        return RefusedOpen(chunks.Refusal());
    };
    ChunkHeader header;
    if (!chunks.Signature() || !chunks.Header(header)) return RefusedOpen(chunks.Refusal());
    if (!header.Is("IHDR") || header.length != 13) return damaged();
    if (!chunks.Whole(header, layout.header)) return RefusedOpen(chunks.Refusal());
    layout.width = BigEndian32(layout.header.data());
    layout.height = BigEndian32(layout.header.data() + 4);
    if (layout.width == 0 || layout.height == 0) return damaged();
    if (const std::string_view tooLarge = SizeRefusal(layout.width, layout.height, held->Options());
        !tooLarge.empty()) {
        return RefusedOpen(RefusedRead(tooLarge));
    }
    layout.alpha = (layout.header[9] & PNG_COLOR_MASK_ALPHA) != 0;

    // The chunks before the pixels.
    std::optional<std::uint32_t> frames;
    std::uint32_t plays = 0;
    std::optional<FrameControl> first;
    std::uint64_t pixelsAt = 0;
    for (std::vector<std::uint8_t> data;;) {
        const std::uint64_t at = chunks.Offset();
        if (!chunks.Header(header)) return RefusedOpen(chunks.Refusal());
        bool kept = false;
        if (header.Is("IDAT")) {
            pixelsAt = at;
            break;
        }
        if (header.Is("IEND")) return damaged();
        if (header.Is("acTL") && !frames) {
            if (header.length != 8) return damaged();
            if (!chunks.Whole(header, data)) return RefusedOpen(chunks.Refusal());
            frames = BigEndian32(data.data());
            plays = BigEndian32(data.data() + 4);
            if (*frames == 0) return damaged();
            if (*frames > kMostAnimationFrames)
                return RefusedOpen(RefusedRead(kTooManyFramesMessage));
            kept = true;
        } else if (header.Is("fcTL") && frames && !first) {
            // The default image is the first frame, and fills the canvas.
            FrameControl control;
            if (header.length != 26) return damaged();
            if (!chunks.Whole(header, data)) return RefusedOpen(chunks.Refusal());
            if (!ParseControl(data, layout.width, layout.height, control) ||
                control.sequence != 0 || !control.Covers(layout.width, layout.height)) {
                return damaged();
            }
            first = control;
            kept = true;
        } else if ((header.Is("PLTE") && header.length <= 768) ||
                   (header.Is("tRNS") && header.length <= 256) ||
                   (header.Is("iCCP") && header.length <= kLongestProfile)) {
            if (!chunks.Whole(header, data)) return RefusedOpen(chunks.Refusal());
            const std::vector<std::uint8_t> chunk =
                WholeChunk(std::string_view(header.type.data(), 4), data);
            auto& into = header.Is("iCCP") ? layout.profile : layout.palette;
            if (header.Is("iCCP")) into.clear();
            into.insert(into.end(), chunk.begin(), chunk.end());
            if (header.Is("tRNS")) layout.alpha = true;
            kept = true;
        }
        if (!kept && !chunks.Pass()) return RefusedOpen(chunks.Refusal());
    }

    AnimationInfo info;
    info.kind = PictureKind::Png;
    info.width = static_cast<std::int32_t>(layout.width);
    info.height = static_cast<std::int32_t>(layout.height);
    info.opaque = !layout.alpha;
    if (!frames) {
        // A still: its one frame is the default image.
        FrameControl whole;
        whole.width = layout.width;
        whole.height = layout.height;
        first = whole;
    } else {
        info.frames = *frames;
        info.loops = plays;
        // The rest of the file, once: every fcTL sound and in sequence, as
        // many as acTL says. A pixel shows through where the file has alpha,
        // where the first frame leaves part of the canvas undrawn, and where
        // a disposal clears a part before the next frame is drawn.
        std::uint32_t sequence = 0;
        std::uint32_t count = 0;
        bool clears = false;
        const auto judge = [&](const FrameControl& control) {
            ++count;
            if (clears || (count == 1 && !control.Covers(layout.width, layout.height))) {
                info.opaque = false;
            }
            clears = control.dispose == kDisposeBackground ||
                     (count == 1 && control.dispose == kDisposePrevious);
        };
        if (first) {
            judge(*first);
            ++sequence;
        }
        if (!chunks.Pass()) return RefusedOpen(chunks.Refusal());  // the first IDAT
        for (std::vector<std::uint8_t> data;;) {
            if (!chunks.Header(header)) return RefusedOpen(chunks.Refusal());
            if (header.Is("IEND")) break;
            if (header.Is("fcTL")) {
                FrameControl control;
                if (header.length != 26) return damaged();
                if (!chunks.Whole(header, data)) return RefusedOpen(chunks.Refusal());
                if (!ParseControl(data, layout.width, layout.height, control) ||
                    control.sequence != sequence++ || count == *frames) {
                    return damaged();
                }
                judge(control);
                continue;
            }
            if (header.Is("fdAT")) {
                std::uint8_t number[4];
                if (header.length < 4 || count == 0) return damaged();
                if (!chunks.Data(number, 4)) return RefusedOpen(chunks.Refusal());
                if (BigEndian32(number) != sequence++) return damaged();
            }
            if (!chunks.Pass()) return RefusedOpen(chunks.Refusal());
        }
        if (count != *frames) return damaged();
    }
    // The frames' reads count from the start again.
    source.CountProgressOf(source.Size());
    auto reader =
        std::make_unique<PngFrames>(info, std::move(held), std::move(layout), first, pixelsAt);
    return OpenedAnimation(std::move(reader));
}

}  // namespace quellix
