// What a 24-bit BMP costs from its file to the view's texture in each pixel
// layout the picture could hold: its rows kept as the file stores them (3
// bytes, blue first, rows padded to 4), which the driver converts texel by
// texel on upload, against the same rows turned into fresh 4-byte RGBA rows
// first, which the driver copies without converting. Both read the file with
// LoadBmpFile and upload into fresh storage with CTexture, as a load does,
// and finish the upload before the clock stops. The built-in picture's size
// and 4096 x 4096. On Mesa's EGL surfaceless platform: no display needed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/BmpLoader.h"
#include "oracle/HeadlessGLContext.h"
#include "render/CTexture.h"
#include "render/GL.h"
#include "seams/Allocation.h"
#include "support/BmpWriter.h"

namespace {

struct File {
    std::string label;
    std::filesystem::path path;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The rows of a BMP, each pixel from blue, green, red to red, green, blue,
// opaque alpha, rows packed.
void BgrToRgba(const std::uint8_t* in, std::int32_t width, std::int32_t height, std::uint8_t* out) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = in + stride * static_cast<std::size_t>(y);
        std::uint8_t* to = out + static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < width; ++x, from += 3, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
}

void Upload(benchmark::State& state, const std::uint8_t* texels, const File& file,
            quellix::RowAlignment alignment, quellix::TexelFormat format) {
    CTexture texture(1);
    if (!texture.Create(texels, file.width, file.height, alignment, format)) {
        state.SkipWithError("the upload failed");
    }
    glFinish();
}

void BM_KeptAsStored(benchmark::State& state, const File& file) {
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::PixelBuffer pixels;
        if (!LoadBmpFile(file.path, width, height, pixels)) {
            state.SkipWithError("LoadBmpFile refused the file");
            break;
        }
        Upload(state, pixels.get(), file, quellix::RowAlignment::Padded4,
               quellix::TexelFormat::Bgr);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * file.width *
                            file.height);
}

void BM_ConvertedToRgba(benchmark::State& state, const File& file) {
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::PixelBuffer pixels;
        if (!LoadBmpFile(file.path, width, height, pixels)) {
            state.SkipWithError("LoadBmpFile refused the file");
            break;
        }
        // A picture's buffer is fresh memory, as the reader's own is.
        const quellix::PixelBuffer rgba = quellix::TryAllocateArray<std::uint8_t>(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        BgrToRgba(pixels.get(), width, height, rgba.get());
        pixels.reset();
        Upload(state, rgba.get(), file, quellix::RowAlignment::Packed, quellix::TexelFormat::Rgba);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * file.width *
                            file.height);
}

// The same conversion as the rows arrive: read a cache-sized piece of rows
// at a time and convert it into the picture's one buffer, so that no
// picture-sized buffer of stored rows is ever made. Done here by hand: the
// least a reader with a single 4-byte layout would do.
void BM_ConvertedAsRead(benchmark::State& state, const File& file) {
    const std::size_t stride = (static_cast<std::size_t>(file.width) * 3 + 3) / 4 * 4;
    const std::int32_t pieceRows =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((std::size_t{256} << 10) / stride));
    for (auto _ : state) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        const quellix::PixelBuffer piece =
            quellix::TryAllocateArray<std::uint8_t>(stride * static_cast<std::size_t>(pieceRows));
        const quellix::PixelBuffer rgba = quellix::TryAllocateArray<std::uint8_t>(
            static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height) * 4);
        for (std::int32_t y = 0; y < file.height; y += pieceRows) {
            const std::int32_t rows = std::min(pieceRows, file.height - y);
            const std::size_t bytes = stride * static_cast<std::size_t>(rows);
            if (::pread(fd, piece.get(), bytes,
                        static_cast<off_t>(54 + stride * static_cast<std::size_t>(y))) !=
                static_cast<ssize_t>(bytes)) {
                state.SkipWithError("short read");
                break;
            }
            BgrToRgba(piece.get(), file.width, rows,
                      rgba.get() +
                          static_cast<std::size_t>(file.width) * 4 * static_cast<std::size_t>(y));
        }
        ::close(fd);
        Upload(state, rgba.get(), file, quellix::RowAlignment::Packed, quellix::TexelFormat::Rgba);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * file.width *
                            file.height);
}

File Write(const quellix::test::TempDir& dir, std::int32_t width, std::int32_t height) {
    File file{std::to_string(width) + "x" + std::to_string(height), {}, width, height};
    file.path = dir.Write(file.label + ".bmp", quellix::test::BmpWriter(width, height).File());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    quellix::HeadlessGLContext context;
    std::string error;
    if (!context.Create(error)) {
        std::fprintf(stderr, "bench_layouts: no GL context: %s\n", error.c_str());
        return 1;
    }
    const quellix::test::TempDir dir;
    for (const File& file : {Write(dir, 700, 485), Write(dir, 4096, 4096)}) {
        // In turn, so that both meet the same moments of a shared machine.
        benchmark::RegisterBenchmark(("KeptAsStored/" + file.label).c_str(), BM_KeptAsStored, file)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ConvertedToRgba/" + file.label).c_str(), BM_ConvertedToRgba,
                                     file)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ConvertedAsRead/" + file.label).c_str(), BM_ConvertedAsRead,
                                     file)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
