// Files read back by the codec libraries' own readers (libpng, libjpeg,
// libwebp with its demuxer, libtiff, giflib) and by ImageMagick's identify,
// so that tests see a written file as any other program would.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <stdlib.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/PictureEncoding.h"

namespace quellix::test {

// Turns a PNG, JPEG, WebP, GIF or TIFF into packed 8-bit rows plus its colour profile and
// description, or has ImageMagick name the kind and size. The decoders share no state, and each
// gives nothing when its library refuses the data or, for some kinds, when the file is not of the
// expected form. libpng and libjpeg report errors by a long jump, so their calls sit in small
// helpers that return false, while the buffers and the cleanup stay in the caller. Metadata is
// copied out before the library's handle is closed, as it mostly lies in that library's memory.
// TIFF and identify read from a temporary file.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 3: RGB, 4: RGBA
    std::vector<std::uint8_t> pixels;  // rows from the top, packed
    // The profile's raw bytes; empty when the file carries none.
    std::vector<std::uint8_t> icc;
    // Taken from a PNG text, a JPEG or GIF comment, the EXIF block of a WebP or the TIFF tag;
    // empty when there is none.
    std::string description;
};

namespace decoder_detail {

// The read position in a file held in memory. PngRead keeps `at` no greater than the size, so the
// bytes left never come out negative.
struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

inline void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compared with what is left, not as at + count, so that a huge count cannot wrap round.
    // png_error does not return: it ends in PngFail, and the copy below is not reached.
    if (count > input->bytes.size() - input->at) png_error(png, "file ends early");
    std::memcpy(out, input->bytes.data() + input->at, count);
    input->at += count;
}

// libpng requires that its error handler does not return. This one jumps to the setjmp last made
// on the same png, so every call that may fail has to run under one that is still active.
[[noreturn]] inline void PngFail(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

// The jump target is valid only while the function that called setjmp is running, which is why
// PngReadInfo and PngReadRows each set their own. Neither holds an object with a destructor that a
// jump would skip.
inline bool PngReadInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// `rows` needs one pointer for each row of the picture. png_read_end goes on past the pixels, so
// that text chunks stored after them reach `info` too.
inline bool PngReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// libjpeg hands its error callback only the `info` pointer. Its client_data leads back to this
// struct, and so to the jump buffer.
struct JpegReader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

// Like PngFail it must not return, since libjpeg cannot go on after error_exit.
[[noreturn]] inline void JpegFail(j_common_ptr info) {
    std::longjmp(static_cast<JpegReader*>(info->client_data)->jump, 1);
}

// Leaves the decompressor started, so that the output size and component count are final and the
// caller can size its buffer.
inline bool JpegReadHeader(JpegReader& reader, std::span<const std::uint8_t> bytes) {
    if (setjmp(reader.jump)) return false;
    // The bytes are not copied: they have to stay in place until the last scanline is read.
    jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Markers must be asked for before the header is read, or libjpeg skips them. The limit of
    // 0xFFFF is above what a marker's 16-bit length can hold, so none is cut short. APP2 is where
    // a colour profile lies, in several pieces when it is large.
    jpeg_save_markers(&reader.info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&reader.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&reader.info, TRUE);
    // Set between header and start, where libjpeg lets the output be chosen. A grey file thus
    // comes out as three channels; a CMYK one has no such conversion in libjpeg and ends in
    // JpegFail.
    reader.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&reader.info);
    return true;
}

// Finishing frees the saved markers: the comment is taken before.
inline bool JpegReadRows(JpegReader& reader, std::uint8_t* pixels, std::size_t stride, JOCTET** icc,
                         unsigned* iccBytes, jpeg_saved_marker_ptr* comment) {
    // A new target: the one set in JpegReadHeader ended when that function returned.
    if (setjmp(reader.jump)) return false;
    // libjpeg advances output_scanline itself, and it gives both the end of the loop and the row's
    // place: at a width of 5 in RGB the stride is 15, and scanline 2 goes to byte 30.
    while (reader.info.output_scanline < reader.info.output_height) {
        JSAMPROW row = pixels + stride * reader.info.output_scanline;
        jpeg_read_scanlines(&reader.info, &row, 1);
    }
    // Joins the pieces from the APP2 markers into a block made with malloc, which the caller
    // frees; without a profile the pointer is null.
    jpeg_read_icc_profile(&reader.info, icc, iccBytes);
    // With several comments the last one wins. The pointer refers to libjpeg's own memory, not to
    // a copy.
    for (jpeg_saved_marker_ptr m = reader.info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM) *comment = m;
    }
    return true;
}

inline bool JpegFinish(JpegReader& reader) {
    if (setjmp(reader.jump)) return false;
    jpeg_finish_decompress(&reader.info);
    return true;
}

// ImageDescription (tag 270) of the first directory of a little-endian
// EXIF block; empty when there is none.
inline std::string ExifImageDescription(std::span<const std::uint8_t> exif) {
    // Low byte first: 0E 01 reads as 270. Past the end it gives 0, so a directory offset outside
    // the block finds no entries.
    const auto get16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= exif.size() ? exif[at] | exif[at + 1] << 8 : 0;
    };
    const auto get32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= exif.size() ? get16(at) | get16(at + 2) << 16 : 0;
    };
    // The header is "II", the number 42 and, at byte 4, the offset of the first directory. A
    // big-endian block ("MM") gives an empty text.
    if (exif.size() < 8 || exif[0] != 'I' || exif[1] != 'I' || get16(2) != 42) return {};
    const std::uint32_t directory = get32(4);
    for (std::uint32_t i = 0; i < get16(directory); ++i) {
        // A directory is a 2-byte count and then entries of 12 bytes: with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = directory + 2 + 12 * i;
        // Type 2 is ASCII text; the tag in any other type is passed over.
        if (get16(entry) != 270 || get16(entry + 2) != 2) continue;
        const std::uint32_t count = get32(entry + 4);
        // A value of at most 4 bytes stands in the entry itself; for a longer one the same field
        // holds its offset in the block.
        const std::size_t at = count <= 4 ? entry + 8 : get32(entry + 8);
        if (count == 0 || at + count > exif.size()) return {};
        // The count includes the closing zero byte, which is dropped: a count of 6 gives 5
        // characters.
        return std::string(reinterpret_cast<const char*>(exif.data() + at), count - 1);
    }
    return {};
}

}  // namespace decoder_detail

// Takes 8-bit RGB and RGBA only. No conversion is asked of libpng, so a palette, grey or 16-bit
// file gives nothing and a test sees the format as it was written.
inline std::optional<DecodedPicture> DecodePng(std::span<const std::uint8_t> bytes) {
    using namespace decoder_detail;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{bytes};
    png_set_read_fn(png, &input, PngRead);
    std::optional<DecodedPicture> out;
    if (PngReadInfo(png, info)) {
        DecodedPicture picture;
        picture.width = static_cast<int>(png_get_image_width(png, info));
        picture.height = static_cast<int>(png_get_image_height(png, info));
        const int type = png_get_color_type(png, info);
        picture.channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                           : type == PNG_COLOR_TYPE_RGB     ? 3
                                                            : 0;
        if (picture.channels != 0 && png_get_bit_depth(png, info) == 8) {
            const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
            picture.pixels.resize(stride * picture.height);
            // Pixels and row pointers belong to this frame, not to PngReadRows, so a jump out of
            // libpng neither skips their destructors nor leaves them half built.
            std::vector<png_bytep> rows(picture.height);
            for (int y = 0; y < picture.height; ++y) rows[y] = picture.pixels.data() + stride * y;
            if (PngReadRows(png, info, rows.data())) {
                png_charp name = nullptr;
                int compression = 0;
                png_bytep profile = nullptr;
                png_uint_32 profileBytes = 0;
                if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes)) {
                    picture.icc.assign(profile, profile + profileBytes);
                }
                png_textp texts = nullptr;
                const int count = png_get_text(png, info, &texts, nullptr);
                for (int i = 0; i < count; ++i) {
                    if (std::strcmp(texts[i].key, "Description") == 0) {
                        // libpng keeps the length of an uncompressed iTXt text in itxt_length and
                        // leaves text_length at 0; tEXt and zTXt use text_length.
                        const std::size_t length = texts[i].compression == PNG_ITXT_COMPRESSION_NONE
                                                       ? texts[i].itxt_length
                                                       : texts[i].text_length;
                        picture.description.assign(texts[i].text, length);
                    }
                }
                out = std::move(picture);
            }
        }
    }
    // Reached after success and failure alike. It also frees the profile and the texts, hence the
    // copies above.
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// The reader must stay where it is while in use, as client_data and the error manager are reached
// through pointers into it.
inline std::optional<DecodedPicture> DecodeJpeg(std::span<const std::uint8_t> bytes) {
    using namespace decoder_detail;
    JpegReader reader;
    // The error manager has to be in place before the decompressor is created, because creation
    // already reports through it. Creating clears the rest of the struct but keeps err and
    // client_data.
    reader.info.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = JpegFail;
    reader.info.client_data = &reader;
    jpeg_create_decompress(&reader.info);
    std::optional<DecodedPicture> out;
    if (JpegReadHeader(reader, bytes)) {
        DecodedPicture picture;
        picture.width = static_cast<int>(reader.info.output_width);
        picture.height = static_cast<int>(reader.info.output_height);
        picture.channels = reader.info.output_components;
        const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
        picture.pixels.resize(stride * picture.height);
        JOCTET* icc = nullptr;
        unsigned iccBytes = 0;
        jpeg_saved_marker_ptr comment = nullptr;
        if (JpegReadRows(reader, picture.pixels.data(), stride, &icc, &iccBytes, &comment)) {
            if (icc) picture.icc.assign(icc, icc + iccBytes);
            if (comment) {
                picture.description.assign(reinterpret_cast<const char*>(comment->data),
                                           comment->data_length);
            }
            // An error while finishing discards the picture, although all its rows were read.
            if (JpegFinish(reader)) out = std::move(picture);
        }
        // Also reached when JpegReadRows failed; the pointer is then null or a block from malloc,
        // and free takes both.
        free(icc);
    }
    jpeg_destroy_decompress(&reader.info);
    return out;
}

// The pixels come from the plain decoder, which leaves metadata aside; the demuxer then walks the
// same bytes for the profile and the EXIF block.
inline std::optional<DecodedPicture> DecodeWebp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return std::nullopt;
    DecodedPicture picture;
    picture.channels = features.has_alpha ? 4 : 3;
    std::uint8_t* decoded =
        features.has_alpha
            ? WebPDecodeRGBA(bytes.data(), bytes.size(), &picture.width, &picture.height)
            : WebPDecodeRGB(bytes.data(), bytes.size(), &picture.width, &picture.height);
    if (!decoded) return std::nullopt;
    picture.pixels.assign(decoded, decoded + static_cast<std::size_t>(picture.width) *
                                                 picture.height * picture.channels);
    WebPFree(decoded);
    const WebPData data{bytes.data(), bytes.size()};
    // The demuxer refers to the caller's bytes without copying them, so chunk contents are copied
    // out.
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return std::nullopt;
    WebPChunkIterator chunk;
    // Chunks of one name are numbered from 1.
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        picture.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        picture.description =
            decoder_detail::ExifImageDescription({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return picture;
}

// The first frame of a GIF through its palette: RGB, or RGBA when the frame
// names a transparent entry; the comment as the description, an ICCRGBG1
// application block as the profile.
inline std::optional<DecodedPicture> DecodeGif(std::span<const std::uint8_t> bytes) {
    struct Input {
        std::span<const std::uint8_t> bytes;
        std::size_t at = 0;
    } input{bytes};
    // At the end of the data this returns fewer bytes than asked, which giflib takes as a read
    // error; no jump is involved, unlike in PngRead.
    const auto read = [](GifFileType* gif, GifByteType* out, int count) -> int {
        auto* in = static_cast<Input*>(gif->UserData);
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(count), in->bytes.size() - in->at);
        std::memcpy(out, in->bytes.data() + in->at, n);
        in->at += n;
        return static_cast<int>(n);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&input, read, &error);
    if (!gif) return std::nullopt;
    std::optional<DecodedPicture> out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        // A frame's own palette goes before the file's. Both may be missing, which `sound` catches
        // below.
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        // Set beforehand, because the call below leaves the block untouched when the frame has no
        // graphics control extension.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);
        DecodedPicture picture;
        picture.width = image.ImageDesc.Width;
        picture.height = image.ImageDesc.Height;
        picture.channels = control.TransparentColor == NO_TRANSPARENT_COLOR ? 3 : 4;
        // The first frame has to cover the whole screen; one that is smaller or offset is refused,
        // not placed on a background.
        bool sound = map && image.ImageDesc.Left == 0 && image.ImageDesc.Top == 0 &&
                     picture.width == gif->SWidth && picture.height == gif->SHeight;
        for (int i = 0; sound && i < picture.width * picture.height; ++i) {
            const int entry = image.RasterBits[i];
            // The index is checked before the palette is read: with 4 colours, entry 4 refuses the
            // file.
            sound = entry < map->ColorCount;
            if (!sound) break;
            const GifColorType& c = map->Colors[entry];
            picture.pixels.insert(picture.pixels.end(), {c.Red, c.Green, c.Blue});
            if (picture.channels == 4) {
                picture.pixels.push_back(entry == control.TransparentColor ? 0 : 255);
            }
        }
        // giflib keeps long data as one block and continuations of at most 255 bytes each: a
        // comment of 300 bytes is 255 + 45. This joins them up to the next block with a function
        // code of its own.
        const auto blocks = [](const ExtensionBlock* block, const ExtensionBlock* end) {
            std::string text;
            for (; block != end; ++block) {
                // Only a non-empty text stops here, so the first block is taken whatever its code.
                if (block->Function != CONTINUE_EXT_FUNC_CODE && !text.empty()) break;
                text.append(reinterpret_cast<const char*>(block->Bytes),
                            static_cast<std::size_t>(block->ByteCount));
            }
            return text;
        };
        // Blocks before the first frame are giflib's frame's; those after
        // the last the file's.
        for (const auto& [all, count] :
             {std::pair{image.ExtensionBlocks, image.ExtensionBlockCount},
              std::pair{gif->ExtensionBlocks, gif->ExtensionBlockCount}}) {
            const ExtensionBlock* end = all + count;
            for (const ExtensionBlock* block = all; block != end; ++block) {
                if (block->Function == COMMENT_EXT_FUNC_CODE) {
                    picture.description = blocks(block, end);
                } else if (block->Function == APPLICATION_EXT_FUNC_CODE && block->ByteCount == 11 &&
                           std::memcmp(block->Bytes, "ICCRGBG1012", 11) == 0 && block + 1 != end) {
                    // The 11 bytes just matched are the application's identifier, not part of the
                    // profile, so joining starts one block later.
                    const std::string icc = blocks(block + 1, end);
                    picture.icc.assign(icc.begin(), icc.end());
                }
            }
        }
        if (sound) out = std::move(picture);
    }
    DGifCloseFile(gif, &error);
    return out;
}

// A file of our own to hand to tools that read files.
class TemporaryFile {
public:
    // Failure shows only as an empty Path(); nothing is thrown for it here.
    explicit TemporaryFile(std::span<const std::uint8_t> bytes, const std::string& suffix = "") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quellix-XXXXXX").string() + suffix;
        // Replaces the six X in place with a name not yet in use and creates the file. The suffix
        // length tells it where they end: 4 for ".tif".
        const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
        if (fd < 0) return;
        // Set only once the file exists, so the destructor does not remove anything this object
        // did not create.
        m_path = pattern;
        const bool written =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!written) m_path.clear();
    }
    ~TemporaryFile() {
        if (!m_path.empty()) std::filesystem::remove(m_path);
    }
    // A copy would remove the file while the other object still names it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Also checks what libtiff is told of the kind: 8 bits, unassociated alpha,
// Deflate with horizontal differencing.
inline std::optional<DecodedPicture> DecodeTiff(std::span<const std::uint8_t> bytes) {
    // Declared before the TIFF handle is opened, so the file is there until after TIFFClose.
    const TemporaryFile file(bytes, ".tif");
    TIFF* tiff = TIFFOpen(file.Path().c_str(), "r");
    if (!tiff) return std::nullopt;
    DecodedPicture picture;
    std::uint32_t width = 0, height = 0;
    // Zero fails the checks below, so a tag that is missing and has no default counts as a wrong
    // kind.
    std::uint16_t bits = 0, samples = 0, compression = 0, predictor = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    bool sound = bits == 8 && (samples == 3 || samples == 4) &&
                 compression == COMPRESSION_ADOBE_DEFLATE && predictor == PREDICTOR_HORIZONTAL &&
                 photometric == PHOTOMETRIC_RGB;
    if (samples == 4) {
        std::uint16_t extraCount = 0;
        std::uint16_t* extra = nullptr;
        // The order matters: `extra` is looked at only once the tag was found with exactly one
        // entry. It points into libtiff's memory.
        sound = sound && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
                extraCount == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.channels = samples;
    // For 31 x 17 with 4 samples a row is 124 bytes and the whole 2108.
    const std::size_t stride = static_cast<std::size_t>(width) * samples;
    picture.pixels.resize(stride * height);
    // Skipped altogether when the kind was wrong, since the stride holds only for 8-bit samples.
    // libtiff undoes Deflate and the differencing, so plain samples arrive.
    for (std::uint32_t y = 0; sound && y < height; ++y) {
        sound = TIFFReadScanline(tiff, picture.pixels.data() + stride * y, y) == 1;
    }
    std::uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccBytes, &icc)) {
        picture.icc.assign(static_cast<std::uint8_t*>(icc),
                           static_cast<std::uint8_t*>(icc) + iccBytes);
    }
    char* description = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description)) {
        picture.description = description;
    }
    TIFFClose(tiff);
    // Tested only after the close, so that a refused file is closed too.
    if (!sound) return std::nullopt;
    return picture;
}

// What ImageMagick's identify says of the file, warnings counted as
// failures: "PNG 31 17" (its name for the kind, width, height); empty when
// it refused the file.
inline std::string Identify(std::span<const std::uint8_t> bytes) {
    // Named without a suffix, so identify has to tell the kind from the content.
    const TemporaryFile file(bytes);
    const std::string command =
        "identify -regard-warnings -format '%m %w %h' '" + file.Path().string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // The exit status decides: text printed before a failure or warning is dropped.
    return ::pclose(pipe) == 0 ? out : std::string();
}

}  // namespace quellix::test
