#include "image/PictureDispatch.h"

#include <algorithm>

#include "image/PictureMessages.h"

namespace quellix {

PictureDispatch::PictureDispatch(std::span<const PictureDecoder* const> decoders,
                                 std::string_view unknownKindMessage)
    : m_decoders(decoders), m_unknownKindMessage(unknownKindMessage) {
    for (const PictureDecoder* decoder : m_decoders) {
        m_headBytes = std::max(m_headBytes, std::min(decoder->headBytes, ByteSource::kLargestHead));
    }
}

const PictureDecoder* PictureDispatch::DecoderFor(std::span<const std::uint8_t> head) const {
    for (const PictureDecoder* decoder : m_decoders) {
        if (decoder->announces(head.first(std::min(head.size(), decoder->headBytes)))) {
            return decoder;
        }
    }
    return nullptr;
}

PictureRead PictureDispatch::Read(ByteSource& source, const PictureReadOptions& options) const {
    const PictureDecoder* decoder = DecoderFor(source.Head());
    if (!decoder) return RefusedRead(m_unknownKindMessage);
    PictureRead read = decoder->read(source, options);
    // Whatever the reader left unread (a trailer, chunks it skipped) is done with.
    if (read.Loaded()) source.Finish();
    return read;
}

PictureRead PictureDispatch::ReadFile(const std::filesystem::path& path,
                                      const PreadvFunction& reader,
                                      const PictureReadOptions& options) const {
    return ReadThroughFile(path, reader, options.observer, m_headBytes,
                           [&](ByteSource& source) { return Read(source, options); });
}

PictureRead PictureDispatch::DecodeBytes(std::span<const std::uint8_t> file,
                                         const PictureReadOptions& options) const {
    if (options.observer.Cancelled()) return CancelledRead();
    if (file.empty()) return RefusedRead(kEmptyFileMessage);
    ByteSource source(file, options.observer, m_headBytes);
    return Read(source, options);
}

std::string PictureDispatch::Patterns() const {
    std::string patterns;
    for (const PictureDecoder* decoder : m_decoders) {
        if (!patterns.empty()) patterns += ' ';
        patterns += decoder->patterns;
    }
    return patterns;
}

}  // namespace quellix
