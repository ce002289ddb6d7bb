// How long ReadPictureFile takes to read a picture into the upload layout
// (Rgba32, bottom row first) next to the least the same file costs with its
// own library, as a program would do it: read the file, decode into a fresh
// buffer of the library's native layout (libjpeg-turbo to RGB, libpng's
// png_read_image, libwebp's WebPDecodeRGB). A 4000 x 3000 JPEG of quality
// 92 and a 4096 x 4096 PNG and a 4000 x 3000 WebP, made here by the same
// libraries; also the JPEG turned by EXIF orientation 6. And the peak heap
// of a read above what was live before, per byte of the decoded picture,
// counted at malloc (the libraries allocate there). The files stay in the
// page cache, so the figures are decoding, memory and system-call costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/PictureReader.h"
#include "support/BmpWriter.h"
#include "support/CountingHeap.h"
#include "support/PictureEncoders.h"
#include "support/PlainRead.h"

namespace {

using namespace quellix::test;
using quellix::bench::PeakExtraHeap;
using quellix::bench::PlainRead;

struct File {
    std::string label;
    std::filesystem::path path;
    std::size_t bytes = 0;
    std::size_t pictureBytes = 0;  // as Rgba32
};

// A photograph's kind of content: smooth light, fine noise on it.
Rgba Photo(int width, int height) {
    Rgba picture = PatternRgba(width, height);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        state = state * 1103515245 + 12345;
        const int noisy = picture.pixels[i] + static_cast<int>((state >> 24) % 17) - 8;
        picture.pixels[i] = static_cast<std::uint8_t>(std::clamp(noisy, 0, 255));
    }
    return picture;
}

void Count(benchmark::State& state, const File& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.pictureBytes));
}

void BM_ReadPictureFile(benchmark::State& state, const File& file) {
    for (auto _ : state) {
        quellix::PictureRead read = quellix::ReadPictureFile(file.path, quellix::CurrentPreadv());
        if (!read.Loaded()) {
            state.SkipWithError(read.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.picture.rows.get());
    }
    Count(state, file);
    const std::size_t extra = PeakExtraHeap([&] {
        quellix::PictureRead read = quellix::ReadPictureFile(file.path, quellix::CurrentPreadv());
        benchmark::DoNotOptimize(read.picture.rows.get());
    });
    state.counters["peak_heap_per_picture_byte"] =
        static_cast<double>(extra) / static_cast<double>(file.pictureBytes);
}

// libjpeg-turbo's own: the file read, decoded to JCS_RGB into a fresh buffer.
std::unique_ptr<std::uint8_t[]> LibjpegRead(const File& file) {
    const std::unique_ptr<std::uint8_t[]> bytes = PlainRead(file.path);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.get(), static_cast<unsigned long>(file.bytes));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{cinfo.output_width} * 3;
    std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[stride * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rows.get() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rows;
}

// libpng's own: png_read_image into a fresh buffer, the file read by stdio.
std::unique_ptr<std::uint8_t[]> LibpngRead(const File& file) {
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, in);
    png_read_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[stride * height]);
    std::vector<png_bytep> pointers(height);
    for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows.get() + stride * y;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return rows;
}

// libwebp's own: the file read, WebPDecodeRGB into a buffer of its own.
std::unique_ptr<std::uint8_t, void (*)(void*)> LibwebpRead(const File& file) {
    const std::unique_ptr<std::uint8_t[]> bytes = PlainRead(file.path);
    int width = 0;
    int height = 0;
    return {WebPDecodeRGB(bytes.get(), file.bytes, &width, &height), WebPFree};
}

template <class Read>
void BM_Library(benchmark::State& state, const File& file, Read read) {
    for (auto _ : state) {
        auto rows = read(file);
        if (!rows) {
            state.SkipWithError("the library refused the file");
            break;
        }
        benchmark::DoNotOptimize(rows.get());
    }
    Count(state, file);
    const std::size_t extra = PeakExtraHeap([&] { benchmark::DoNotOptimize(read(file).get()); });
    state.counters["peak_heap_per_picture_byte"] =
        static_cast<double>(extra) / static_cast<double>(file.pictureBytes);
}

File Write(const TempDir& dir, std::string label, const Bytes& bytes, int width, int height) {
    File file{std::move(label), {}, bytes.size(), std::size_t(width) * height * 4};
    file.path = dir.Write(file.label, bytes);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const TempDir dir;
    const Rgba jpegPicture = Photo(4000, 3000);
    const File jpeg = Write(dir, "jpeg_4000x3000_q92",
                            EncodeJpeg(jpegPicture, JpegOptions().Quality(92)), 4000, 3000);
    const File jpegTurned = Write(
        dir, "jpeg_4000x3000_q92_orientation_6",
        EncodeJpeg(jpegPicture, JpegOptions().Quality(92).App1(ExifBlock(6, true))), 4000, 3000);
    const File png =
        Write(dir, "png_4096x4096_rgb", EncodePngRgba(Photo(4096, 4096), false), 4096, 4096);
    const File webp =
        Write(dir, "webp_4000x3000_lossy", EncodeWebp(jpegPicture, false, 90), 4000, 3000);

    auto add = [](const std::string& name, auto function, const File& file, auto... extra) {
        benchmark::RegisterBenchmark((name + "/" + file.label).c_str(), function, file, extra...)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("LibjpegToRgb", BM_Library<decltype(&LibjpegRead)>, jpeg, &LibjpegRead);
    add("ReadPictureFile", BM_ReadPictureFile, jpeg);
    add("ReadPictureFile", BM_ReadPictureFile, jpegTurned);
    add("LibpngReadImage", BM_Library<decltype(&LibpngRead)>, png, &LibpngRead);
    add("ReadPictureFile", BM_ReadPictureFile, png);
    add("WebPDecodeRGB", BM_Library<decltype(&LibwebpRead)>, webp, &LibwebpRead);
    add("ReadPictureFile", BM_ReadPictureFile, webp);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
