/*
 * Steps through a PNG file chunk by chunk with one cursor that only moves forward. Header starts a
 * chunk, setting the count of data bytes left and the running CRC that Data then updates; Checksum
 * or Pass must end it before the next Header, which does not check that this was done. A step that
 * fails returns false, and the first fault recorded decides what Refusal says.
 */
#include "image/PngChunks.h"

#include <zlib.h>

#include "image/PictureDecoders.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/ZlibLibrary.h"

namespace quellix {
namespace {

constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;

unsigned long Crc(unsigned long crc, const void* bytes, std::size_t count) {
    // Not over no bytes: zlib gives its start value for a null buffer.
    if (count == 0) return crc;
    return crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count));
}

}  // namespace

// Twelve bytes surround the data: length, type and CRC, four each. An IHDR with 13 bytes of data
// gives 25: data from 8, CRC at 21, taken over the 17 bytes from the type on, not over the length.
std::vector<std::uint8_t> WholeChunk(std::string_view type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> chunk(12 + data.size());
    PutBigEndian32(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(chunk.data() + 4, type.data(), 4);
    if (!data.empty()) std::memcpy(chunk.data() + 8, data.data(), data.size());
    PutBigEndian32(chunk.data() + 8 + data.size(),
                   static_cast<std::uint32_t>(Crc(0, chunk.data() + 4, 4 + data.size())));
    return chunk;
}

// A later fault does not replace the first: a caller that reports kDamaged after Whole found
// kChecksum still gets the checksum's refusal.
bool PngChunks::Fail(Fault fault) {
    if (m_fault == Fault::kNone) m_fault = fault;
    return false;
}

bool PngChunks::ReadRaw(std::uint8_t* to, std::size_t count) {
    if (m_cursor.Read(to, count) == count) return true;
    return Fail(m_cursor.Source().Failed() ? Fault::kSource : Fault::kCut);
}

void PngChunks::Begin(const ChunkHeader& header) {
    m_left = header.length;
    m_crc = Crc(0, header.type.data(), 4);
}

bool PngChunks::Signature() {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t bytes[8];
    if (!ReadRaw(bytes, sizeof bytes)) return false;
    return std::memcmp(bytes, kSignature, 8) == 0 || Fail(Fault::kDamaged);
}

bool PngChunks::Header(ChunkHeader& header) {
    // The cursor already stands past this header, so nothing is read; that holds only if none of
    // its data was taken since.
    if (m_putBack) {
        header = *m_putBack;
        m_putBack.reset();
        Begin(header);
        return true;
    }
    std::uint8_t bytes[8];
    if (!ReadRaw(bytes, sizeof bytes)) return false;
    header.length = BigEndian32(bytes);
    std::memcpy(header.type.data(), bytes + 4, 4);
    if (header.length > kLongestChunk) return Fail(Fault::kDamaged);
    Begin(header);
    return true;
}

bool PngChunks::Data(std::uint8_t* to, std::size_t count) {
    // Asking for 4 bytes with 3 left fails here instead of taking a checksum byte as data.
    if (count > m_left) return Fail(Fault::kDamaged);
    if (!ReadRaw(to, count)) return false;
    m_crc = Crc(m_crc, to, count);
    m_left -= static_cast<std::uint32_t>(count);
    return true;
}

bool PngChunks::Checksum() {
    std::uint8_t bytes[4];
    if (m_left != 0) return Fail(Fault::kDamaged);
    if (!ReadRaw(bytes, sizeof bytes)) return false;
    if (BigEndian32(bytes) != static_cast<std::uint32_t>(m_crc)) return Fail(Fault::kChecksum);
    return true;
}

bool PngChunks::Whole(const ChunkHeader& header, std::vector<std::uint8_t>& data) {
    data.resize(header.length);
    return Data(data.data(), data.size()) && Checksum();
}

bool PngChunks::Pass() {
    // Skips the unread data and the four checksum bytes: 100 left means 104. After Checksum it
    // would eat into the next header.
    if (m_cursor.Skip(std::uint64_t{m_left} + 4)) {
        m_left = 0;
        return true;
    }
    return Fail(m_cursor.Source().Failed() ? Fault::kSource : Fault::kCut);
}

PictureRead PngChunks::Refusal() const {
    switch (m_fault) {
        case Fault::kCut:
            return RefusedRead(kPngCutMessage);
        case Fault::kChecksum:
            return RefusedRead(kPngChecksumMessage);
        case Fault::kSource:
        case Fault::kDamaged:
        case Fault::kNone:
            break;
    }
    return SourceRefusal(m_cursor.Source(), kPngDamagedMessage);
}

}  // namespace quellix
