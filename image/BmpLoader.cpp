// The BMP reader: one validating core over the headers, fed by a ByteSource
// (a file on disk or bytes in memory) like every kind's reader. The core
// decides from the headers and the real size of the source, before anything
// is allocated, whether the picture can be read whole; only then are the
// pixel rows read, once, straight into the buffers they go to: the picture
// the caller receives, or the rows an export streams through (any rows, in
// any order: each row's place in the file is known). Top-down rows are
// turned upright block by block as they arrive, while each block is still in
// the cache, rather than in a second pass over the whole picture.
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
#include <cstring>
#include <limits>
#include <string>

#include "image/ByteSource.h"
#include "image/PictureMessages.h"
#include "seams/Allocation.h"
#include "seams/MessageBox.h"

namespace quellix {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // the part of every accepted header we read
constexpr std::size_t kLargestInfoHeader = 124;
constexpr std::size_t kHeadBytes = kBmpHeadBytes;
static_assert(kHeadBytes == kFileHeaderSize + kLargestInfoHeader);
static_assert(kHeadBytes <= ByteSource::kLargestHead);

constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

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

// `error`: the errno of a failed read; `options`: the caller's words for a
// picture past its largest side.
std::string MessageFor(Refusal refusal, int error, const PictureReadOptions& options) {
    switch (refusal) {
        case Refusal::kNone:
        case Refusal::kCancelled:
            return {};
        case Refusal::kCannotRead:
            return CannotReadMessage(error);
        case Refusal::kEmpty:
            return std::string(kEmptyFileMessage);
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
            return std::string(kTooLargeMessage);
        case Refusal::kBeyondLimit:
            return options.tooLargeMessage;
        case Refusal::kBadOffset:
            return std::string(kBmpBadOffsetMessage);
        case Refusal::kTruncatedPixels:
            return std::string(kBmpTruncatedPixelsMessage);
        case Refusal::kOutOfMemory:
            return std::string(kOutOfMemoryMessage);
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
bool BeyondLimit(const Layout& layout, const PictureReadOptions& options) {
    return options.PastLargestSide(static_cast<std::uint64_t>(layout.width),
                                   static_cast<std::uint64_t>(layout.rows));
}

// A whole BMP file: `head` holds its first bytes (all of them, or at least
// kHeadBytes), `size` is its real length.
Refusal ParseFile(std::span<const std::uint8_t> head, std::uint64_t size,
                  const PictureReadOptions& options, Layout& layout) {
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
    if (BeyondLimit(layout, options)) return Refusal::kBeyondLimit;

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
                 const PictureReadOptions& options, Layout& layout) {
    const Refusal refusal = ParseInfoHeader(head, size, layout);
    if (refusal != Refusal::kNone) return refusal;
    if (BeyondLimit(layout, options)) return Refusal::kBeyondLimit;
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

// A read, and what the bool-returning readers leave in their outputs: the
// header's size from just before the pixel buffer is allocated on, as long
// as nothing after the allocation failed; 0 x 0 otherwise.
struct Decoded {
    PictureRead read;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

Decoded Refused(Refusal refusal, int error, const PictureReadOptions& options) {
    Decoded decoded;
    decoded.read = refusal == Refusal::kCancelled
                       ? CancelledRead()
                       : RefusedRead(MessageFor(refusal, error, options));
    return decoded;
}

// Why the source stopped: its own failure, or a file that shrank while it
// was read.
Refusal SourceFault(const ByteSource& source) {
    switch (source.GetFailure()) {
        case ByteSource::Failure::kCancelled:
            return Refusal::kCancelled;
        case ByteSource::Failure::kCannotRead:
            return Refusal::kCannotRead;
        case ByteSource::Failure::kOutOfMemory:
            return Refusal::kOutOfMemory;
        case ByteSource::Failure::kNone:
            break;
    }
    return Refusal::kTruncatedPixels;
}

// Rows at least this long are read straight into their places, one buffer
// a row; shorter ones that run backwards in memory are read a block at a
// time and the block turned.
constexpr std::size_t kScatterStride = 1024;

// Rows handed to the source at once when read one buffer a row.
constexpr std::size_t kScatterRows = 1024;
// Short rows that run backwards are turned in blocks that stay in the cache.
constexpr std::size_t kFlipBlockBytes = std::size_t{256} << 10;

// Reads stored rows first, first + 1, ... into the run. Forwards they are
// one read; backwards (a top-down file read upright), long rows are read
// straight into their places, one buffer a row, and short ones a block at a
// time, each turned while it is still in the cache. False when the source
// failed or ended first.
bool ReadStoredRows(ByteSource& source, const Layout& layout, std::size_t first, RowRun rows) {
    const std::size_t stride = layout.stride;
    const std::uint64_t offset = layout.offset + first * stride;
    if (!rows.backwards || rows.count == 1) {
        const iovec all{rows.first, rows.count * stride};
        return source.ReadInto(offset, std::span(&all, 1));
    }
    if (stride >= kScatterStride) {
        std::array<iovec, kScatterRows> batch;
        for (std::size_t i = 0; i < rows.count; i += batch.size()) {
            const std::size_t n = std::min(batch.size(), rows.count - i);
            for (std::size_t j = 0; j < n; ++j) batch[j] = {rows.first - (i + j) * stride, stride};
            if (!source.ReadInto(offset + i * stride, std::span(batch.data(), n))) return false;
        }
        return true;
    }
    // Run rows [i, i + n) lie reversed from rows.first - (i + n - 1) strides
    // up. The blocks are taken from the run's end, which is the lowest
    // address: memory is filled from its start, as a plain read fills it
    // (fresh memory is cheapest met in order); the file is read from its end.
    const std::size_t blockRows = std::max<std::size_t>(1, kFlipBlockBytes / stride);
    for (std::size_t done = 0; done < rows.count;) {
        const std::size_t n = std::min(blockRows, rows.count - done);
        const std::size_t i = rows.count - done - n;
        std::uint8_t* block = rows.first - (i + n - 1) * stride;
        const iovec whole{block, n * stride};
        if (!source.ReadInto(offset + i * stride, std::span(&whole, 1))) return false;
        ReverseRows(block, n, stride);
        done += n;
    }
    return true;
}

// The rows of a BMP file as the file holds them, bottom-up (or top-down for
// a negative height), read at any row too: their places in the file are known.
class BmpRowReader final : public RowReader {
public:
    BmpRowReader(std::unique_ptr<OwnedByteSource> owned, ByteSource& source, const Layout& layout,
                 const PictureReadOptions& options)
        : m_owned(std::move(owned)), m_source(source), m_layout(layout), m_options(options) {
        m_header.width = layout.width;
        m_header.height = layout.rows;
        m_header.layout = PixelLayout::Bgr24;
        m_header.kind = PictureKind::Bmp;
        // Progress counts the bytes of the rows.
        m_source.CountProgressOf(layout.bytes);
    }

    RowOrder Order() const override {
        return m_layout.topDown ? RowOrder::TopDown : RowOrder::BottomUp;
    }
    bool ReadsAnyRow() const override { return true; }

    bool ReadNext(RowRun rows) override {
        if (rows.count > static_cast<std::size_t>(m_layout.rows) - m_next) return false;
        if (!ReadStoredRows(m_source, m_layout, m_next, rows)) return false;
        m_next += rows.count;
        if (m_next == static_cast<std::size_t>(m_layout.rows)) m_source.Finish();
        return true;
    }

    bool ReadAt(std::int32_t y, RowRun rows) override {
        const auto height = static_cast<std::size_t>(m_layout.rows);
        if (y < 0 || rows.count == 0) return rows.count == 0;
        const auto from = static_cast<std::size_t>(y);
        if (from > height || rows.count > height - from) return false;
        if (!m_layout.topDown) return ReadStoredRows(m_source, m_layout, from, rows);
        // Upright rows y .. y + n - 1 are stored rows height - y - n .. height - y - 1:
        // the same run the other way round.
        const std::size_t last = rows.count - 1;
        const RowRun stored{rows.backwards ? rows.first - last * m_layout.stride
                                           : rows.first + last * m_layout.stride,
                            rows.count, !rows.backwards};
        return ReadStoredRows(m_source, m_layout, height - from - rows.count, stored);
    }

    PictureRead Failure() const override {
        return Refused(SourceFault(m_source), m_source.Error(), m_options).read;
    }

private:
    std::unique_ptr<OwnedByteSource> m_owned;  // null when the caller keeps the source
    ByteSource& m_source;
    Layout m_layout;
    PictureReadOptions m_options;
    std::size_t m_next = 0;  // stored rows read by ReadNext
};

// Decodes the picture the source holds: `parse` judges the headers from the
// source's head against its real size before anything is allocated; then the
// rows are read once, straight into the buffer the caller receives, and
// progress counts their bytes.
template <class Parse>
Decoded Decode(ByteSource& source, Parse parse, const PictureReadOptions& options) {
    Layout layout;
    const Refusal refusal = parse(source.Head(), source.Size(), options, layout);
    if (refusal != Refusal::kNone) return Refused(refusal, 0, options);
    if (source.CancelRequested()) return Refused(Refusal::kCancelled, 0, options);

    BmpRowReader reader(nullptr, source, layout, options);
    PictureRead read = ReadWholePicture(reader);
    // The size stays when only the buffer could not be had.
    if (!read.Loaded() && (source.Failed() || source.ReachedEnd())) return {std::move(read), 0, 0};
    return {std::move(read), layout.width, layout.rows};
}

// Hands a decoded picture to the outputs of the bool-returning readers and
// shows the refusal, if any.
bool Deliver(Decoded decoded, std::int32_t& width, std::int32_t& height, PixelBuffer& pixels) {
    PictureRead& read = decoded.read;
    if (!read.Loaded()) {
        width = decoded.width;
        height = decoded.height;
        pixels.reset();
        if (!read.message.empty()) AfxMessageBox(read.message);
        return false;
    }
    width = read.picture.width;
    height = read.picture.height;
    pixels = std::move(read.picture.rows);
    return true;
}

bool AnnouncesBmp(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && U16(head, 0) == kBmpSignature;
}

// A BMP ends with its last row, where its headers put it; one whose headers
// are refused ends with them (the reader refuses it from its head).
FileExtent BmpExtent(std::span<const std::uint8_t> head) {
    Layout layout;
    if (head.size() < kFileHeaderSize ||
        ParseInfoHeader(head.subspan(kFileHeaderSize), std::numeric_limits<std::uint64_t>::max(),
                        layout) != Refusal::kNone) {
        return {head.size(), true};
    }
    // A 32-bit offset and rows within int32: the sum cannot wrap.
    return {std::uint64_t{U32(head, 10)} + layout.bytes, true};
}

PictureRead ReadBmp(ByteSource& source, const PictureReadOptions& options) {
    return Decode(source, ParseFile, options).read;
}

OpenedPicture OpenBmp(std::unique_ptr<OwnedByteSource> owned, const PictureReadOptions& options) {
    ByteSource& source = owned->Source();
    OpenedPicture opened;
    Layout layout;
    const Refusal refusal = ParseFile(source.Head(), source.Size(), options, layout);
    if (refusal != Refusal::kNone) {
        opened.refusal = Refused(refusal, 0, options).read;
        return opened;
    }
    if (source.CancelRequested()) {
        opened.refusal = CancelledRead();
        return opened;
    }
    opened.reader = std::make_unique<BmpRowReader>(std::move(owned), source, layout, options);
    return opened;
}

// A file read as a BMP whatever its first bytes, through the shared opening of files.
Decoded DecodeFile(const std::filesystem::path& path, const PreadvFunction& reader,
                   const PictureReadOptions& options) {
    Decoded decoded;
    decoded.read =
        ReadThroughFile(path, reader, options.observer, kHeadBytes, [&](ByteSource& source) {
            Decoded inner = Decode(source, ParseFile, options);
            decoded.width = inner.width;
            decoded.height = inner.height;
            return std::move(inner.read);
        });
    return decoded;
}

template <class Parse>
Decoded DecodeInMemory(std::span<const std::uint8_t> bytes, std::size_t headBytes, Parse parse,
                       const PictureReadOptions& options) {
    ByteSource source(bytes, options.observer, headBytes);
    return Decode(source, parse, options);
}

}  // namespace

const PictureDecoder& BmpDecoder() {
    static constexpr PictureDecoder kDecoder{PictureKind::Bmp, kHeadBytes, AnnouncesBmp, ReadBmp,
                                             BmpExtent,        "*.bmp",    OpenBmp};
    return kDecoder;
}

PictureRead ReadBmpFile(const std::filesystem::path& path, const PreadvFunction& reader,
                        const PictureReadOptions& options) {
    return DecodeFile(path, reader, options).read;
}

PictureRead DecodeBmpFile(std::span<const std::uint8_t> file, const PictureReadOptions& options) {
    return DecodeInMemory(file, kHeadBytes, ParseFile, options).read;
}

bool DecodeBmpBytes(std::span<const std::uint8_t> file, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return Deliver(DecodeInMemory(file, kHeadBytes, ParseFile, {}), width, height, pixels);
}

bool DecodeDibBytes(std::span<const std::uint8_t> dib, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return Deliver(DecodeInMemory(dib, kLargestInfoHeader, ParseDib, {}), width, height, pixels);
}

}  // namespace quellix

bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 quellix::PixelBuffer& pixels) {
    pixels.reset();
    width = 0;
    height = 0;
    return quellix::Deliver(quellix::DecodeFile(path, quellix::CurrentPreadv(), {}), width, height,
                            pixels);
}
