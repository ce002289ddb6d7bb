// PNG's chunks read one after the other from a ByteSource, for the frame
// reader of animated PNG, which parses the chunks libpng does not know
// (acTL, fcTL, fdAT) and hands libpng the rest: each chunk's header, its data
// read whole (small chunks) or a part at a time, its checksum checked
// against the bytes read; a chunk's header can be put back to be read again
// by the next step. Lengths past 2^31 - 1 are damaged, as PNG has it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/ByteCursor.h"
#include "image/PictureRead.h"

namespace quellix {

struct ChunkHeader {
    std::uint32_t length = 0;
    std::array<char, 4> type{};

    bool Is(std::string_view name) const { return std::string_view(type.data(), 4) == name; }
};

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline void PutBigEndian32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// A whole chunk as a file holds it: length, `type` (four letters), data, checksum.
std::vector<std::uint8_t> WholeChunk(std::string_view type, std::span<const std::uint8_t> data);

class PngChunks {
public:
    enum class Fault { kNone, kCut, kSource, kChecksum, kDamaged };

    PngChunks(ByteSource& source, std::uint64_t offset) : m_cursor(source, offset) {}

    // The eight bytes every PNG file begins with.
    bool Signature();
    // The next chunk's header; its data is then what Data reads.
    bool Header(ChunkHeader& header);
    // The header just read is read again by the next Header, its data unread.
    void PutBack(const ChunkHeader& header) { m_putBack = header; }

    // The next `count` bytes of the chunk's data (at most what is left of it).
    bool Data(std::uint8_t* to, std::size_t count);
    // Once every byte of the data was read: its checksum.
    bool Checksum();
    // The whole data, checksum checked.
    bool Whole(const ChunkHeader& header, std::vector<std::uint8_t>& data);
    // Passes over the rest of the chunk, checksum unchecked.
    bool Pass();

    std::uint32_t DataLeft() const { return m_left; }
    // Where the next header begins, when none was put back.
    std::uint64_t Offset() const { return m_cursor.Offset(); }
    Fault GetFault() const { return m_fault; }
    // Keeps the first fault: false, for the caller to return.
    bool Fail(Fault fault);
    // The refusal for the fault, in the PNG reader's words.
    PictureRead Refusal() const;

private:
    bool ReadRaw(std::uint8_t* to, std::size_t count);
    void Begin(const ChunkHeader& header);

    ByteCursor m_cursor;
    std::optional<ChunkHeader> m_putBack;
    std::uint32_t m_left = 0;  // of the current chunk's data
    unsigned long m_crc = 0;   // over its type and the data read so far
    Fault m_fault = Fault::kNone;
};

}  // namespace quellix
