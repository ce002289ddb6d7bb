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

namespace {

// A picture its kind's reader read whole, handed over as the rows of a reader.
class WholePictureReader final : public RowReader {
public:
    explicit WholePictureReader(Picture picture)
        : m_picture(std::make_unique<Picture>(std::move(picture))) {
        m_header = HeaderOf(*m_picture);
    }

    RowOrder Order() const override { return RowOrder::BottomUp; }
    bool ReadNext(RowRun /*rows*/) override { return false; }
    std::unique_ptr<Picture> TakePicture() override { return std::move(m_picture); }
    PictureRead Failure() const override { return RefusedRead(kOutOfMemoryMessage); }

private:
    std::unique_ptr<Picture> m_picture;
};

}  // namespace

OpenedPicture PictureDispatch::Open(std::unique_ptr<OwnedByteSource> source,
                                    const PictureReadOptions& options) const {
    OpenedPicture opened;
    const PictureDecoder* decoder = DecoderFor(source->Source().Head());
    if (!decoder) {
        opened.refusal = RefusedRead(m_unknownKindMessage);
        return opened;
    }
    if (decoder->open) return decoder->open(std::move(source), options);
    PictureRead read = decoder->read(source->Source(), options);
    if (!read.Loaded()) {
        opened.refusal = std::move(read);
        return opened;
    }
    // Whatever the reader left unread (a trailer, chunks it skipped) is done with.
    source->Source().Finish();
    opened.reader = std::make_unique<WholePictureReader>(std::move(read.picture));
    return opened;
}

OpenedPicture PictureDispatch::OpenFile(const std::filesystem::path& path,
                                        const PreadvFunction& reader,
                                        const PictureReadOptions& options) const {
    OpenedPicture opened;
    std::unique_ptr<OwnedByteSource> source =
        OwnedByteSource::OpenFile(path, reader, options.observer, m_headBytes, opened.refusal);
    if (!source) return opened;
    return Open(std::move(source), options);
}

OpenedPicture PictureDispatch::OpenBytes(std::span<const std::uint8_t> file,
                                         const PictureReadOptions& options,
                                         std::vector<std::uint8_t> owned) const {
    OpenedPicture opened;
    std::unique_ptr<OwnedByteSource> source = OwnedByteSource::OverBytes(
        file, options.observer, m_headBytes, opened.refusal, std::move(owned));
    if (!source) return opened;
    return Open(std::move(source), options);
}

PictureRead PictureDispatch::ReadFile(const std::filesystem::path& path,
                                      const PreadvFunction& reader,
                                      const PictureReadOptions& options) const {
    OpenedPicture opened = OpenFile(path, reader, options);
    if (!opened.Opened()) return std::move(opened.refusal);
    return ReadWholePicture(*opened.reader);
}

PictureRead PictureDispatch::DecodeBytes(std::span<const std::uint8_t> file,
                                         const PictureReadOptions& options) const {
    OpenedPicture opened = OpenBytes(file, options);
    if (!opened.Opened()) return std::move(opened.refusal);
    return ReadWholePicture(*opened.reader);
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
