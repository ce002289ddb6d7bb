// The BMP reader: one validating core over the headers, and two ways of feeding
// it (a file on disk, bytes in memory). The core decides from the headers and
// the real size of the source, before anything is allocated, whether the
// picture can be read whole; only then are the pixel rows copied, once,
// straight into the buffer the caller receives. Top-down rows are turned
// upright block by block as they arrive, while each block is still in the
// cache, rather than in a second pass over the whole picture.
//
// What is read: a 14-byte file header, an information header of 40 bytes or
// one of the longer kinds that begin with the same 40 bytes, and uncompressed
// 24-bit rows at bfOffBits. The information header is judged first (its kind,
// bit count, compression and size), so a file of a kind not read here or too
// large to load is told so whatever its other fields say. bfSize then enters
// one test only (a header promising no pixel data at all is refused); the real
// size of the file decides whether the rows are there, since writers get
// bfSize wrong far more often than files are short. Bytes past the last row
// are ignored.
//
// Every refusal has a message: the user asked for this file, and a refusal
// without a word would look like nothing happened.
#include "image/BmpLoader.h"

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "image/PictureFile.h"
#include "seams/Allocation.h"
#include "seams/MessageBox.h"

namespace quellix {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // the part of every accepted header we read
constexpr std::size_t kLargestInfoHeader = 124;
constexpr std::size_t kHeadBytes = kBmpHeadBytes;
static_assert(kHeadBytes == kFileHeaderSize + kLargestInfoHeader);

constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

// Rows are read in pieces of at most this much, so that a cancel is heard and
// progress shown at least once a piece.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Top-down rows are turned upright in blocks that stay in the cache.
constexpr std::size_t kFlipBlockBytes = std::size_t{256} << 10;

// Why a picture is refused.
enum class Refusal {
    kNone,
    kCannotRead,
    kEmpty,
    kNotBmp,
    kNoPixelData,
    kTruncatedHeader,
    kUnknownHeader,
    kNot24Bit,
    kPlanes,
    kCompressed,
    kEmptySize,
    kTooLarge,
    kBeyondLimit,
    kBadOffset,
    kTruncatedPixels,
    kOutOfMemory,
    kCancelled,
};

// `error`: the errno of a failed read; `limits`: the caller's words for a
// picture past its largest side.
std::string MessageFor(Refusal refusal, int error, const BmpReadLimits& limits = {}) {
    switch (refusal) {
        case Refusal::kNone:
        case Refusal::kCancelled:
            return {};
        case Refusal::kCannotRead:
            return CannotReadMessage(error);
        case Refusal::kEmpty:
            return std::string(kBmpEmptyMessage);
        case Refusal::kNotBmp:
            return std::string(kBmpNotBmpMessage);
        case Refusal::kNoPixelData:
            return std::string(kBmpNoPixelDataMessage);
        case Refusal::kTruncatedHeader:
            return std::string(kBmpTruncatedHeaderMessage);
        case Refusal::kUnknownHeader:
            return std::string(kBmpUnknownHeaderMessage);
        case Refusal::kNot24Bit:
            return std::string(kBmpOnly24BitMessage);
        case Refusal::kPlanes:
            return std::string(kBmpPlanesMessage);
        case Refusal::kCompressed:
            return std::string(kBmpCompressedMessage);
        case Refusal::kEmptySize:
            return std::string(kBmpEmptySizeMessage);
        case Refusal::kTooLarge:
            return std::string(kBmpTooLargeMessage);
        case Refusal::kBeyondLimit:
            return limits.tooLargeMessage;
        case Refusal::kBadOffset:
            return std::string(kBmpBadOffsetMessage);
        case Refusal::kTruncatedPixels:
            return std::string(kBmpTruncatedPixelsMessage);
        case Refusal::kOutOfMemory:
            return std::string(kBmpOutOfMemoryMessage);
    }
    return {};
}

// Little-endian fields; callers have checked that `at` + the field's width lies
// inside `bytes`.
std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::int32_t I32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(U32(bytes, at));  // two's complement, defined since C++20
}

// Information headers whose first 40 bytes have the layout read here: the
// classic one, its V2/V3 extensions (bit masks), the OS/2 2.x header and V4/V5
// (colour space). The 12-byte core header and the 16-byte short OS/2 one put
// other fields at those places; any other size is not a header we know.
bool IsKnownInfoSize(std::uint32_t size) {
    switch (size) {
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

// Where the rows are and what they make.
struct Layout {
    std::int32_t width = 0;
    std::int32_t rows = 0;       // |biHeight|
    bool topDown = false;        // biHeight < 0: first stored row is the top one
    std::size_t stride = 0;      // BmpRowStride(width)
    std::size_t bytes = 0;       // rows * stride, at most INT32_MAX
    std::uint32_t infoSize = 0;  // biSize
    std::uint64_t offset = 0;    // of the first row in the source
};

// Checks an information header. `info` holds the source's bytes from the
// header's start (as many as were read, possibly fewer than the source has);
// `available` is how many bytes the source really has from there on.
Refusal ParseInfoHeader(std::span<const std::uint8_t> info, std::uint64_t available,
                        Layout& layout) {
    if (info.size() < 4) return Refusal::kTruncatedHeader;
    layout.infoSize = U32(info, 0);
    // Its size says what kind of header it is, before its length matters: a
    // complete file with a 12-byte header is of a kind not read here, not
    // damaged. A smaller header cannot be the layout read below; an unknown
    // larger one is as likely damage as a new kind.
    if (!IsKnownInfoSize(layout.infoSize)) return Refusal::kUnknownHeader;
    if (info.size() < kInfoHeaderSize || layout.infoSize > available) {
        return Refusal::kTruncatedHeader;
    }

    if (U16(info, 14) != kBitsPerPixel) return Refusal::kNot24Bit;
    if (U16(info, 12) != 1) return Refusal::kPlanes;
    // BI_BITFIELDS, BI_JPEG, BI_PNG and OS/2's RLE24 all store something other
    // than plain rows; read as rows they would show noise, so say why instead.
    if (U32(info, 16) != kUncompressed) return Refusal::kCompressed;

    const std::int32_t width = I32(info, 4);
    const std::int32_t height = I32(info, 8);
    if (width <= 0 || height == 0) return Refusal::kEmptySize;
    // -INT32_MIN has no int32; no picture that tall could be loaded anyway.
    if (height == std::numeric_limits<std::int32_t>::min()) return Refusal::kTooLarge;

    layout.width = width;
    layout.rows = height < 0 ? -height : height;
    layout.topDown = height < 0;
    layout.stride = BmpRowStride(width);
    // stride < 2^33 and rows < 2^31, so the product stays below 2^64. Keeping
    // it within int32 also keeps width * height * 3, which it bounds, there.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(layout.stride) * static_cast<std::uint64_t>(layout.rows);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return Refusal::kTooLarge;
    }
    layout.bytes = static_cast<std::size_t>(bytes);
    return Refusal::kNone;
}

// A picture the header accepts, past the caller's largest side.
bool BeyondLimit(const Layout& layout, const BmpReadLimits& limits) {
    return limits.maxSide > 0 && (layout.width > limits.maxSide || layout.rows > limits.maxSide);
}

// A whole BMP file: `head` holds its first bytes (all of them, or at least
// kHeadBytes), `size` is its real length.
Refusal ParseFile(std::span<const std::uint8_t> head, std::uint64_t size,
                  const BmpReadLimits& limits, Layout& layout) {
    if (head.empty()) return Refusal::kEmpty;
    if (head.size() < 2 || U16(head, 0) != kBmpSignature) return Refusal::kNotBmp;
    if (head.size() < kFileHeaderSize) return Refusal::kTruncatedHeader;

    // What kind of picture it is and how large comes first: an 8-bit file or
    // an OS/2 one whose bfSize counts only its headers is of a kind not read
    // here, and a picture past 2 GB is too large however long the file is
    // (its bfSize, a 32-bit count, reads as negative).
    // size >= head.size() >= 14 here.
    const Refusal refusal =
        ParseInfoHeader(head.subspan(kFileHeaderSize), size - kFileHeaderSize, layout);
    if (refusal != Refusal::kNone) return refusal;
    if (BeyondLimit(layout, limits)) return Refusal::kBeyondLimit;

    const std::uint32_t fileSize = U32(head, 2);
    const std::uint32_t pixelOffset = U32(head, 10);
    // The length the header itself promises, as a signed 32-bit count.
    if (static_cast<std::int32_t>(fileSize - pixelOffset) <= 0) return Refusal::kNoPixelData;

    // 64-bit sums of 32-bit values: none of these can wrap.
    const std::uint64_t headersEnd = kFileHeaderSize + std::uint64_t{layout.infoSize};
    if (pixelOffset < headersEnd || pixelOffset > size) return Refusal::kBadOffset;
    if (layout.bytes > size - pixelOffset) return Refusal::kTruncatedPixels;
    layout.offset = pixelOffset;
    return Refusal::kNone;
}

// A packed picture: information header, rows right after it.
Refusal ParseDib(std::span<const std::uint8_t> head, std::uint64_t size,
                 const BmpReadLimits& limits, Layout& layout) {
    const Refusal refusal = ParseInfoHeader(head, size, layout);
    if (refusal != Refusal::kNone) return refusal;
    if (BeyondLimit(layout, limits)) return Refusal::kBeyondLimit;
    // ParseInfoHeader checked infoSize <= size.
    if (layout.bytes > size - layout.infoSize) return Refusal::kTruncatedPixels;
    layout.offset = layout.infoSize;
    return Refusal::kNone;
}

// Reverses `count` 4-byte rows (the rows of a picture one pixel wide), four
// at a time from both ends: a row per swap would cost more than the row.
void ReverseWords(std::uint8_t* block, std::size_t count) {
    using Four = std::uint32_t __attribute__((vector_size(16)));
    std::size_t low = 0;
    std::size_t high = count;  // one past the last row not yet placed
    while (high - low >= 8) {
        Four a;
        Four b;
        std::memcpy(&a, block + 4 * low, 16);
        std::memcpy(&b, block + 4 * (high - 4), 16);
        a = __builtin_shufflevector(a, a, 3, 2, 1, 0);
        b = __builtin_shufflevector(b, b, 3, 2, 1, 0);
        std::memcpy(block + 4 * low, &b, 16);
        std::memcpy(block + 4 * (high - 4), &a, 16);
        low += 4;
        high -= 4;
    }
    for (; high - low >= 2; ++low, --high) {
        std::uint8_t row[4];
        std::memcpy(row, block + 4 * low, 4);
        std::memcpy(block + 4 * low, block + 4 * (high - 1), 4);
        std::memcpy(block + 4 * (high - 1), row, 4);
    }
}

// Reverses the order of `rows` rows of `stride` bytes in place.
void ReverseRows(std::uint8_t* block, std::size_t rows, std::size_t stride) {
    if (stride == 4) return ReverseWords(block, rows);
    std::array<std::uint8_t, 4096> chunk;
    std::uint8_t* top = block;
    std::uint8_t* bottom = block + (rows - 1) * stride;
    for (; top < bottom; top += stride, bottom -= stride) {
        for (std::size_t done = 0; done < stride; done += chunk.size()) {
            const std::size_t n = std::min(chunk.size(), stride - done);
            std::memcpy(chunk.data(), top + done, n);
            std::memcpy(top + done, bottom + done, n);
            std::memcpy(bottom + done, chunk.data(), n);
        }
    }
}

// Gathers where consecutive bytes of the source go into pieces of at most
// kPieceBytes and kPieceBuffers buffers, and reads each piece with one call
// of `readPiece(offset, buffers)`.
template <class ReadPiece>
class PieceReader {
public:
    PieceReader(std::uint64_t offset, ReadPiece& readPiece)
        : m_offset(offset), m_readPiece(readPiece) {}

    // The next `count` bytes of the source belong at `destination`.
    Refusal Add(std::uint8_t* destination, std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, kPieceBytes - m_bytes);
            m_buffers[m_count++] = {destination, n};
            m_bytes += n;
            destination += n;
            count -= n;
            if (m_bytes == kPieceBytes || m_count == m_buffers.size()) {
                const Refusal refusal = Flush();
                if (refusal != Refusal::kNone) return refusal;
            }
        }
        return Refusal::kNone;
    }

    // Reads what has been gathered.
    Refusal Flush() {
        if (m_count == 0) return Refusal::kNone;
        const Refusal refusal = m_readPiece(m_offset, std::span(m_buffers.data(), m_count));
        m_offset += m_bytes;
        m_count = 0;
        m_bytes = 0;
        return refusal;
    }

private:
    static constexpr std::size_t kPieceBuffers = 1024;  // IOV_MAX on Linux

    std::uint64_t m_offset;
    ReadPiece& m_readPiece;
    std::array<iovec, kPieceBuffers> m_buffers;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};

// Rows at least this long are read straight into their upright places, one
// buffer a row; shorter ones are read a block at a time and the block turned.
constexpr std::size_t kScatterStride = 1024;

// Copies the rows out of a source into the buffer, upright, in pieces.
// `readPiece(offset, buffers)` fills `buffers` one after the other with the
// source's bytes from `offset` on.
template <class ReadPiece>
Refusal ReadRowsUpright(const Layout& layout, std::uint8_t* pixels, ReadPiece readPiece) {
    PieceReader pieces(layout.offset, readPiece);
    const std::size_t rows = static_cast<std::size_t>(layout.rows);
    const std::size_t stride = layout.stride;
    if (!layout.topDown) {
        const Refusal refusal = pieces.Add(pixels, layout.bytes);
        return refusal != Refusal::kNone ? refusal : pieces.Flush();
    }
    if (stride >= kScatterStride) {
        // Stored row i is row rows - 1 - i of the upright picture.
        for (std::size_t i = 0; i < rows; ++i) {
            const Refusal refusal = pieces.Add(pixels + (rows - 1 - i) * stride, stride);
            if (refusal != Refusal::kNone) return refusal;
        }
        return pieces.Flush();
    }
    // Upright row r is stored row rows - 1 - r: a block of upright rows [r, r +
    // n) is stored, reversed, at [rows - r - n, rows - r). Read each block
    // into its place, then reverse it while it is still in the cache. The
    // buffer is filled from its start, as a plain read fills it (fresh
    // memory is cheapest met in order); the file is read from its end.
    const std::size_t blockRows = std::max<std::size_t>(1, kFlipBlockBytes / stride);
    for (std::size_t r = 0; r < rows; r += blockRows) {
        const std::size_t n = std::min(blockRows, rows - r);
        std::uint8_t* block = pixels + r * stride;
        PieceReader blockPiece(layout.offset + (rows - r - n) * stride, readPiece);
        Refusal refusal = blockPiece.Add(block, n * stride);
        if (refusal == Refusal::kNone) refusal = blockPiece.Flush();
        if (refusal != Refusal::kNone) return refusal;
        ReverseRows(block, n, stride);
    }
    return Refusal::kNone;
}

// The buffer for a picture the headers accept. The outputs take the header's
// size before allocating, so a failed allocation leaves it.
BmpRead Allocate(const Layout& layout) {
    BmpRead read;
    read.width = layout.width;
    read.height = layout.rows;
    read.pixels = TryAllocateArray<std::uint8_t>(layout.bytes);
    if (!read.pixels) read.message = MessageFor(Refusal::kOutOfMemory, 0);
    return read;
}

std::size_t TotalBytes(std::span<const iovec> buffers) {
    std::size_t total = 0;
    for (const iovec& buffer : buffers) total += buffer.iov_len;
    return total;
}

BmpRead Refused(Refusal refusal, int error = 0, const BmpReadLimits& limits = {}) {
    BmpRead read;
    read.outcome =
        refusal == Refusal::kCancelled ? BmpRead::Outcome::kCancelled : BmpRead::Outcome::kRefused;
    read.message = MessageFor(refusal, error, limits);
    return read;
}

BmpRead RefusedWith(std::string message) {
    BmpRead read;
    read.message = std::move(message);
    return read;
}

// Decodes a picture held in memory: `parse` reads the headers from the first
// `headBytes` bytes and checks every offset against the whole span, so the
// rows can be copied straight out of it.
template <class Parse>
BmpRead DecodeInMemory(std::span<const std::uint8_t> bytes, std::size_t headBytes, Parse parse,
                       const BmpReadLimits& limits = {}) {
    Layout layout;
    const Refusal refusal =
        parse(bytes.first(std::min(bytes.size(), headBytes)), bytes.size(), limits, layout);
    if (refusal != Refusal::kNone) return Refused(refusal, 0, limits);
    BmpRead read = Allocate(layout);
    if (!read.pixels) return read;
    ReadRowsUpright(layout, read.pixels.get(), [bytes](std::uint64_t offset, std::span<iovec> to) {
        // Bounds checked by parse.
        for (const iovec& buffer : to) {
            std::memcpy(buffer.iov_base, bytes.data() + offset, buffer.iov_len);
            offset += buffer.iov_len;
        }
        return Refusal::kNone;
    });
    read.outcome = BmpRead::Outcome::kLoaded;
    return read;
}

// Hands a decoded picture to the outputs of the bool-returning readers and
// shows the refusal, if any.
bool Deliver(BmpRead read, std::int32_t& width, std::int32_t& height, PixelBuffer& pixels) {
    width = read.width;
    height = read.height;
    if (!read.Loaded()) {
        pixels.reset();
        if (!read.message.empty()) AfxMessageBox(read.message);
        return false;
    }
    pixels = std::move(read.pixels);
    return true;
}

}  // namespace

BmpRead ReadBmpFile(const std::filesystem::path& path, const PreadvFunction& reader,
                    const BmpReadObserver& observer, const BmpReadLimits& limits) {
    if (observer.cancelled && observer.cancelled()) return Refused(Refusal::kCancelled);
    PictureFile file(path);
    if (!file.IsOpen()) return RefusedWith(file.Refusal());
    std::array<std::uint8_t, kHeadBytes> head;
    const ssize_t got = file.ReadHead(reader, head);
    if (got < 0) return RefusedWith(CannotReadMessage(errno));
    return ReadOpenedBmpFile(file, std::span(head.data(), static_cast<std::size_t>(got)), reader,
                             observer, limits);
}

BmpRead ReadOpenedBmpFile(const PictureFile& file, std::span<const std::uint8_t> head,
                          const PreadvFunction& reader, const BmpReadObserver& observer,
                          const BmpReadLimits& limits) {
    auto cancelled = [&observer] { return observer.cancelled && observer.cancelled(); };
    Layout layout;
    const Refusal refusal = ParseFile(head, file.Size(), limits, layout);
    if (refusal != Refusal::kNone) return Refused(refusal, 0, limits);
    if (cancelled()) return Refused(Refusal::kCancelled);

    BmpRead read = Allocate(layout);
    if (!read.pixels) return read;

    std::uint64_t done = 0;
    int error = 0;
    auto readPiece = [&](std::uint64_t offset, std::span<iovec> buffers) {
        if (cancelled()) return Refusal::kCancelled;
        const std::size_t wantedBytes = TotalBytes(buffers);
        const ssize_t arrived = file.ReadFully(reader, offset, buffers);
        if (arrived < 0) {
            error = errno;
            return Refusal::kCannotRead;
        }
        // The file shrank while being read.
        if (static_cast<std::size_t>(arrived) < wantedBytes) return Refusal::kTruncatedPixels;
        done += wantedBytes;
        if (observer.progress) observer.progress(done, layout.bytes);
        return Refusal::kNone;
    };
    const Refusal rows = ReadRowsUpright(layout, read.pixels.get(), readPiece);
    if (rows != Refusal::kNone) return Refused(rows, error);
    read.outcome = BmpRead::Outcome::kLoaded;
    return read;
}

BmpRead DecodeBmpFile(std::span<const std::uint8_t> file, const BmpReadLimits& limits) {
    return DecodeInMemory(file, kHeadBytes, ParseFile, limits);
}

bool DecodeBmpBytes(std::span<const std::uint8_t> file, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return Deliver(DecodeInMemory(file, kHeadBytes, ParseFile), width, height, pixels);
}

bool DecodeDibBytes(std::span<const std::uint8_t> dib, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return Deliver(DecodeInMemory(dib, kLargestInfoHeader, ParseDib), width, height, pixels);
}

}  // namespace quellix

bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 quellix::PixelBuffer& pixels) {
    pixels.reset();
    width = 0;
    height = 0;
    return quellix::Deliver(quellix::ReadBmpFile(path, quellix::CurrentPreadv()), width, height,
                            pixels);
}
