// The kinds read here, in the order their first bytes are tried.
#include "image/PictureReader.h"

#include <array>

#include "image/BmpLoader.h"
#include "image/PictureDecoders.h"
#include "image/PictureDispatch.h"

namespace quellix {
namespace {

// Every function below goes through this one dispatch, built on the first call. C++ guards the
// initialisation of local statics, so first calls from several threads at once still build it
// once.
const PictureDispatch& EveryKind() {
    // The size must match the list: with fewer than 6 entries the rest would be null pointers,
    // with more it would not compile. The array is static so that it lasts as long as kDispatch,
    // which is built from it.
    static const std::array<const PictureDecoder*, 6> kDecoders{&BmpDecoder(),  &PngDecoder(),
                                                                &JpegDecoder(), &WebpDecoder(),
                                                                &TiffDecoder(), &GifDecoder()};
    static const PictureDispatch kDispatch(kDecoders, kPictureUnknownKindMessage);
    return kDispatch;
}

}  // namespace

std::optional<PictureKind> SniffPictureKind(std::span<const std::uint8_t> head) {
    const PictureDecoder* decoder = EveryKind().DecoderFor(head);
    if (!decoder) return std::nullopt;
    return decoder->kind;
}

PictureRead ReadPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                            const PictureReadOptions& options) {
    return EveryKind().ReadFile(path, reader, options);
}

PictureRead DecodePictureBytes(std::span<const std::uint8_t> file,
                               const PictureReadOptions& options) {
    return EveryKind().DecodeBytes(file, options);
}

OpenedPicture OpenPictureFile(const std::filesystem::path& path, const PreadvFunction& reader,
                              const PictureReadOptions& options) {
    return EveryKind().OpenFile(path, reader, options);
}

OpenedPicture OpenPictureBytes(std::vector<std::uint8_t> file, const PictureReadOptions& options) {
    // The vector is put under shared ownership so that the span made next stays valid when `kept`
    // is moved: only the pointer moves, not the bytes. The span has to be taken first, as `kept`
    // is null after the move.
    auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(file));
    const std::span<const std::uint8_t> bytes(*kept);
    return EveryKind().OpenBytes(bytes, options, std::move(kept));
}

PictureRead ReadPictureStream(int fd, const PictureReadOptions& options,
                              std::uint64_t largestCoded) {
    return EveryKind().ReadStream(fd, options, largestCoded);
}

OpenedPicture OpenPictureStream(int fd, const PictureReadOptions& options,
                                std::uint64_t largestCoded) {
    return EveryKind().OpenStream(fd, options, largestCoded);
}

std::string ReadablePicturePatterns() { return EveryKind().Patterns(); }

}  // namespace quellix
