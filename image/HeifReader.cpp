// HEIC and AVIF files through libheif (HEVC by libde265, AV1 by dav1d or
// libaom): the primary picture, decoded to 8-bit interleaved RGBA with the
// file's own rotation, mirror and crop applied (HEIF's transformations are
// the ones that count; an EXIF orientation in such a file describes the
// picture before them and is not applied again). libheif decodes from one
// buffer, so the whole file is read first; its picture is libheif's own,
// copied into bottom-up rows.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "image/PictureDecoders.h"

namespace quellix {
namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

PictureRead ErrorRefusal(const heif_error& error) {
    switch (error.code) {
        case heif_error_Unsupported_filetype:
        case heif_error_Unsupported_feature:
        case heif_error_Plugin_loading_error:
            return RefusedRead(kHeifUnsupportedMessage);
        case heif_error_Memory_allocation_error:
            return RefusedRead(kBmpOutOfMemoryMessage);
        default:
            return RefusedRead(kHeifDamagedMessage);
    }
}

}  // namespace

PictureRead ReadHeif(ByteSource& source, const PictureReadOptions& options, PictureKind kind) {
    const std::span<const std::uint8_t> bytes = source.Whole();
    if (bytes.empty()) return SourceOrDecoderRefusal(source, kHeifDamagedMessage);

    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return RefusedRead(kBmpOutOfMemoryMessage);
    // Decoded on this thread: reads may run on any thread, and each owns its work.
    heif_context_set_max_decoding_threads(context.get(), 0);
    if (const heif_error error = heif_context_read_from_memory_without_copy(
            context.get(), bytes.data(), bytes.size(), nullptr);
        error.code != heif_error_Ok) {
        return ErrorRefusal(error);
    }
    heif_image_handle* primary = nullptr;
    if (const heif_error error = heif_context_get_primary_image_handle(context.get(), &primary);
        error.code != heif_error_Ok) {
        return ErrorRefusal(error);
    }
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) return RefusedRead(kHeifDamagedMessage);
    if (const std::string_view tooLarge = SizeRefusal(static_cast<std::uint64_t>(width),
                                                      static_cast<std::uint64_t>(height), options);
        !tooLarge.empty()) {
        return RefusedRead(tooLarge);
    }
    if (source.CancelRequested()) return CancelledRead();

    const std::unique_ptr<heif_decoding_options, OptionsFree> decoding(
        heif_decoding_options_alloc());
    if (!decoding) return RefusedRead(kBmpOutOfMemoryMessage);
    decoding->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    if (const heif_error error = heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                                                   heif_chroma_interleaved_RGBA, decoding.get());
        error.code != heif_error_Ok) {
        return ErrorRefusal(error);
    }
    const std::unique_ptr<heif_image, ImageRelease> image(decodedImage);
    int stride = 0;
    const std::uint8_t* rows =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // After the transformations: the picture's real size (a crop may change it).
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!rows || decodedWidth <= 0 || decodedHeight <= 0 ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        !SizeRefusal(static_cast<std::uint64_t>(decodedWidth),
                     static_cast<std::uint64_t>(decodedHeight), options)
             .empty() ||
        stride < decodedWidth * 4) {
        return RefusedRead(kHeifDamagedMessage);
    }

    Picture picture = RgbaPicture(decodedWidth, decodedHeight, kind);
    if (!picture.rows) return RefusedRead(kBmpOutOfMemoryMessage);
    picture.lossy = true;
    picture.opaque = heif_image_handle_has_alpha_channel(handle.get()) == 0;
    if (heif_image_handle_get_color_profile_type(handle.get()) != heif_color_profile_type_nclx) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(handle.get());
        if (length > 0) {
            picture.iccProfile.resize(length);
            if (heif_image_handle_get_raw_color_profile(handle.get(), picture.iccProfile.data())
                    .code != heif_error_Ok) {
                picture.iccProfile.clear();
            }
        }
    }
    for (std::int32_t y = 0; y < decodedHeight; ++y) {
        std::memcpy(picture.Row(decodedHeight - 1 - y),
                    rows + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y),
                    picture.Stride());
    }
    if (!picture.opaque && heif_image_is_premultiplied_alpha(image.get())) {
        UnpremultiplyRgba(picture);
    }
    return UprightRead(std::move(picture), 1);
}

}  // namespace quellix
