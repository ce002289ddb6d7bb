// The BMP reader: one validating core over the headers, and two ways of feeding
// it (a file on disk, bytes in memory). The core decides from the headers and
// the real size of the source, before anything is allocated, whether the
// picture can be read whole; only then are the pixel rows copied, once,
// straight into the buffer the caller receives.
//
// What is read: a 14-byte file header, an information header of 40 bytes or
// one of the longer kinds that begin with the same 40 bytes, and uncompressed
// 24-bit rows at bfOffBits. bfSize enters one test only (a header promising no
// pixel data at all is refused without a word); the real size of the file
// decides whether the rows are there, since writers get bfSize wrong far more
// often than files are short. Bytes past the last row are ignored.
#include "image/BmpLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "seams/Allocation.h"
#include "seams/MessageBox.h"

namespace quellix {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // the part of every accepted header we read
constexpr std::size_t kLargestInfoHeader = 124;
constexpr std::size_t kHeadBytes = kFileHeaderSize + kLargestInfoHeader;

constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

// Why a picture is refused. The first few are refused without a word: the
// file is not a BMP at all, or could not be read, and there is nothing useful
// to tell.
enum class Refusal {
    kNone,
    kCannotRead,
    kNotBmp,
    kNoPixelData,
    kNotRegularFile,
    kTruncatedHeader,
    kUnknownHeader,
    kNot24Bit,
    kPlanes,
    kCompressed,
    kEmptySize,
    kTooLarge,
    kBadOffset,
    kTruncatedPixels,
};

std::optional<std::string_view> MessageFor(Refusal refusal) {
    switch (refusal) {
        case Refusal::kNone:
        case Refusal::kCannotRead:
        case Refusal::kNotBmp:
        case Refusal::kNoPixelData:
            return std::nullopt;
        case Refusal::kNotRegularFile:
            return kBmpNotRegularFileMessage;
        case Refusal::kTruncatedHeader:
            return kBmpTruncatedHeaderMessage;
        case Refusal::kUnknownHeader:
            return kBmpUnknownHeaderMessage;
        case Refusal::kNot24Bit:
            return kBmpOnly24BitMessage;
        case Refusal::kPlanes:
            return kBmpPlanesMessage;
        case Refusal::kCompressed:
            return kBmpCompressedMessage;
        case Refusal::kEmptySize:
            return kBmpEmptySizeMessage;
        case Refusal::kTooLarge:
            return kBmpTooLargeMessage;
        case Refusal::kBadOffset:
            return kBmpBadOffsetMessage;
        case Refusal::kTruncatedPixels:
            return kBmpTruncatedPixelsMessage;
    }
    return std::nullopt;
}

void Report(Refusal refusal) {
    if (const auto message = MessageFor(refusal)) AfxMessageBox(std::string(*message));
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
    if (info.size() < kInfoHeaderSize) return Refusal::kTruncatedHeader;
    layout.infoSize = U32(info, 0);
    // A smaller header cannot be the layout read below; an unknown larger one
    // is as likely damage as a new kind.
    if (!IsKnownInfoSize(layout.infoSize)) return Refusal::kUnknownHeader;
    if (layout.infoSize > available) return Refusal::kTruncatedHeader;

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

// A whole BMP file: `head` holds its first bytes (all of them, or at least
// kHeadBytes), `size` is its real length.
Refusal ParseFile(std::span<const std::uint8_t> head, std::uint64_t size, Layout& layout) {
    if (head.size() < 2 || U16(head, 0) != kBmpSignature) return Refusal::kNotBmp;
    if (head.size() < kFileHeaderSize) return Refusal::kTruncatedHeader;

    const std::uint32_t fileSize = U32(head, 2);
    const std::uint32_t pixelOffset = U32(head, 10);
    // The length the header itself promises, as a signed 32-bit count; a file
    // promising none is not worth a message.
    if (static_cast<std::int32_t>(fileSize - pixelOffset) <= 0) return Refusal::kNoPixelData;

    // size >= head.size() >= 14 here.
    const Refusal refusal =
        ParseInfoHeader(head.subspan(kFileHeaderSize), size - kFileHeaderSize, layout);
    if (refusal != Refusal::kNone) return refusal;

    // 64-bit sums of 32-bit values: none of these can wrap.
    const std::uint64_t headersEnd = kFileHeaderSize + std::uint64_t{layout.infoSize};
    if (pixelOffset < headersEnd || pixelOffset > size) return Refusal::kBadOffset;
    if (layout.bytes > size - pixelOffset) return Refusal::kTruncatedPixels;
    layout.offset = pixelOffset;
    return Refusal::kNone;
}

// A packed picture: information header, rows right after it.
Refusal ParseDib(std::span<const std::uint8_t> head, std::uint64_t size, Layout& layout) {
    const Refusal refusal = ParseInfoHeader(head, size, layout);
    if (refusal != Refusal::kNone) return refusal;
    // ParseInfoHeader checked infoSize <= size.
    if (layout.bytes > size - layout.infoSize) return Refusal::kTruncatedPixels;
    layout.offset = layout.infoSize;
    return Refusal::kNone;
}

// Turns top-down rows upright in place, swapping through a small chunk so
// that no second copy of the picture is needed.
void FlipRows(std::uint8_t* pixels, std::int32_t rows, std::size_t stride) {
    std::array<std::uint8_t, 4096> chunk;
    std::uint8_t* top = pixels;
    std::uint8_t* bottom = pixels + static_cast<std::size_t>(rows - 1) * stride;
    for (; top < bottom; top += stride, bottom -= stride) {
        for (std::size_t done = 0; done < stride; done += chunk.size()) {
            const std::size_t n = std::min(chunk.size(), stride - done);
            std::memcpy(chunk.data(), top + done, n);
            std::memcpy(top + done, bottom + done, n);
            std::memcpy(bottom + done, chunk.data(), n);
        }
    }
}

// The common end of every load: refuse, or allocate and fill the buffer.
// `readRows(offset, destination, count)` copies the rows out of the source.
template <class ReadRows>
bool Finish(Refusal refusal, const Layout& layout, ReadRows readRows, std::int32_t& width,
            std::int32_t& height, PixelBuffer& pixels) {
    if (refusal != Refusal::kNone) {
        Report(refusal);
        return false;
    }
    // Set before allocating, so a failed allocation leaves the header's size.
    width = layout.width;
    height = layout.rows;
    PixelBuffer buffer = TryAllocateArray<std::uint8_t>(layout.bytes);
    if (!buffer) return false;

    refusal = readRows(layout.offset, buffer.get(), layout.bytes);
    if (refusal != Refusal::kNone) {
        width = 0;
        height = 0;
        Report(refusal);
        return false;
    }
    if (layout.topDown) FlipRows(buffer.get(), layout.rows, layout.stride);
    pixels = std::move(buffer);
    return true;
}

void Clear(std::int32_t& width, std::int32_t& height, PixelBuffer& pixels) {
    pixels.reset();
    width = 0;
    height = 0;
}

// Reads up to `count` bytes at `offset`; returns how many arrived (fewer only
// at the end of the file), or nothing on a read error.
std::optional<std::size_t> ReadAt(int fd, std::uint64_t offset, std::uint8_t* destination,
                                  std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, destination + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

namespace {

// Decodes a picture held in memory: `parse` reads the headers from the first
// `headBytes` bytes and checks every offset against the whole span, so the
// rows can be copied straight out of it.
template <class Parse>
bool DecodeInMemory(std::span<const std::uint8_t> bytes, std::size_t headBytes, Parse parse,
                    std::int32_t& width, std::int32_t& height, PixelBuffer& pixels) {
    Clear(width, height, pixels);
    Layout layout;
    const Refusal refusal =
        parse(bytes.first(std::min(bytes.size(), headBytes)), bytes.size(), layout);
    auto copyRows = [bytes](std::uint64_t offset, std::uint8_t* destination, std::size_t count) {
        std::memcpy(destination, bytes.data() + offset, count);  // bounds checked by parse
        return Refusal::kNone;
    };
    return Finish(refusal, layout, copyRows, width, height, pixels);
}

}  // namespace

bool DecodeBmpBytes(std::span<const std::uint8_t> file, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return DecodeInMemory(file, kHeadBytes, ParseFile, width, height, pixels);
}

bool DecodeDibBytes(std::span<const std::uint8_t> dib, std::int32_t& width, std::int32_t& height,
                    PixelBuffer& pixels) {
    return DecodeInMemory(dib, kLargestInfoHeader, ParseDib, width, height, pixels);
}

}  // namespace quellix

bool LoadBmpFile(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                 PixelBuffer& pixels) {
    using namespace quellix;
    Clear(width, height, pixels);

    // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing
    // for the regular files that are read below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return false;

    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) {
        Report(Refusal::kNotRegularFile);
        return false;
    }
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);

    std::array<std::uint8_t, kHeadBytes> head;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    const auto got = ReadAt(file.get(), 0, head.data(), wanted);
    if (!got) return false;
    if (*got < wanted) size = *got;  // the file shrank since fstat

    Layout layout;
    const Refusal refusal = ParseFile(std::span(head.data(), *got), size, layout);
    auto readRows = [&file](std::uint64_t offset, std::uint8_t* destination, std::size_t count) {
        const auto read = ReadAt(file.get(), offset, destination, count);
        if (!read) return Refusal::kCannotRead;
        if (*read < count) return Refusal::kTruncatedPixels;  // shrank while being read
        return Refusal::kNone;
    };
    return Finish(refusal, layout, readRows, width, height, pixels);
}
