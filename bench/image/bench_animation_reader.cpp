// How long AnimationReader takes to give every frame of an animation as a
// whole canvas, and the most heap it holds doing so, next to each library's
// own decode of the same frames as a program would do it: giflib's
// DGifSlurp with each frame looked up through its palette into one RGBA
// canvas; libpng's png_read_image of each frame stored as a PNG file of its
// own into one canvas; libwebp's WebPAnimDecoder over the file read whole.
// 30 frames of a 1280 x 720 photograph rolled 7 pixels further each frame,
// as a run of seeds moves a picture: GIF in 256 colours, PNG as 8-bit RGB,
// WebP lossy. The files stay in the page cache, so the figures are decoding,
// compositing, memory and system-call costs.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/AnimationReader.h"
#include "support/AnimationMakers.h"
#include "support/BmpWriter.h"
#include "support/CountingHeap.h"
#include "support/PictureEncoders.h"
#include "support/PlainRead.h"

namespace {

using namespace quellix::test;
using quellix::bench::PeakExtraHeap;
using quellix::bench::PlainRead;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 30;
constexpr std::size_t kCanvasBytes = std::size_t{kWidth} * kHeight * 4;

struct Animation {
    std::string label;
    std::filesystem::path path;
    std::vector<std::filesystem::path> framePaths;  // PNG: each frame a file of its own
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

Rgba Rolled(const Rgba& picture, int shift) {
    Rgba out = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::memcpy(out.At(x, y), picture.At((x + shift) % picture.width, y), 4);
        }
    }
    return out;
}

void Report(benchmark::State& state, std::size_t peak) {
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["peak_heap_per_canvas_byte"] =
        static_cast<double>(peak) / static_cast<double>(kCanvasBytes);
}

// Every frame of the file; false when one was refused.
bool ReadEveryFrame(const Animation& animation) {
    const quellix::AnimationOpen open =
        quellix::OpenAnimationFile(animation.path, quellix::CurrentPreadv());
    if (!open.Opened()) return false;
    while (open.reader->Next().Given()) benchmark::DoNotOptimize(open.reader->Canvas().rows.get());
    return open.reader->FramesGiven() == kFrames;
}

void BM_AnimationReader(benchmark::State& state, const Animation& animation) {
    for (auto _ : state) {
        if (!ReadEveryFrame(animation)) {
            state.SkipWithError("the reader refused the file");
            break;
        }
    }
    Report(state, PeakExtraHeap([&] { ReadEveryFrame(animation); }));
}

// giflib's own: the whole file slurped, then each frame (all of them whole)
// through its palette into the canvas.
bool GiflibFrames(const Animation& animation) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(animation.path.c_str(), &error);
    if (!gif) return false;
    const bool read = DGifSlurp(gif) == GIF_OK && gif->ImageCount == kFrames;
    if (read) {
        std::unique_ptr<std::uint8_t[]> canvas(new std::uint8_t[kCanvasBytes]);
        for (int k = 0; k < gif->ImageCount; ++k) {
            const SavedImage& image = gif->SavedImages[k];
            const ColorMapObject* map =
                image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            std::uint8_t* to = canvas.get();
            for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i, to += 4) {
                const GifColorType& c = map->Colors[image.RasterBits[i]];
                to[0] = c.Red;
                to[1] = c.Green;
                to[2] = c.Blue;
                to[3] = 255;
            }
            benchmark::DoNotOptimize(canvas.get());
        }
    }
    DGifCloseFile(gif, &error);
    return read;
}

// libpng's own: each frame's PNG file read into the canvas as RGBA.
bool LibpngFrames(const Animation& animation) {
    std::unique_ptr<std::uint8_t[]> canvas(new std::uint8_t[kCanvasBytes]);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) rows[y] = canvas.get() + std::size_t{kWidth} * 4 * y;
    for (const std::filesystem::path& path : animation.framePaths) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) return false;
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, in);
        png_read_info(png, info);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        benchmark::DoNotOptimize(canvas.get());
    }
    return true;
}

// libwebp's own: the file read whole, every frame from its animation decoder.
bool LibwebpFrames(const Animation& animation) {
    const std::size_t size = std::filesystem::file_size(animation.path);
    const std::unique_ptr<std::uint8_t[]> bytes = PlainRead(animation.path);
    const WebPData data{bytes.get(), size};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return false;
    int frames = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) break;
        benchmark::DoNotOptimize(canvas);
        ++frames;
    }
    WebPAnimDecoderDelete(decoder);
    return frames == kFrames;
}

void BM_Library(benchmark::State& state, const Animation& animation,
                bool (*frames)(const Animation&)) {
    for (auto _ : state) {
        if (!frames(animation)) {
            state.SkipWithError("the library refused the file");
            break;
        }
    }
    Report(state, PeakExtraHeap([&] { frames(animation); }));
}

}  // namespace

int main(int argc, char** argv) {
    const TempDir dir;
    const Rgba photo = Photo(kWidth, kHeight);
    std::vector<Rgba> frames;
    for (int k = 0; k < kFrames; ++k) frames.push_back(Rolled(photo, 7 * k));

    // 3-3-2 bits of red, green and blue: 256 colours.
    std::vector<GifColorType> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back({static_cast<GifByteType>((i >> 5) * 255 / 7),
                           static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                           static_cast<GifByteType>((i & 3) * 255 / 3)});
    }
    GifPlan gifPlan{.width = kWidth, .height = kHeight, .globalMap = colours, .loops = 0};
    ApngPlan apngPlan{.width = kWidth, .height = kHeight, .colourType = PNG_COLOR_TYPE_RGB};
    Animation png{"png_rgb", {}, {}};
    for (int k = 0; k < kFrames; ++k) {
        const Rgba* frame = &frames[static_cast<std::size_t>(k)];
        gifPlan.frames.push_back(
            {.width = kWidth, .height = kHeight, .delay = 10, .index = [frame](int x, int y) {
                 const std::uint8_t* p = frame->At(x, y);
                 return (p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6;
             }});
        apngPlan.frames.push_back({.pixels = *frame});
        png.framePaths.push_back(
            dir.Write("frame" + std::to_string(k) + ".png", EncodePngRgba(*frame, false)));
    }
    const Animation gif{"gif_256_colours", dir.Write("animation.gif", MakeGif(gifPlan)), {}};
    png.path = dir.Write("animation.png", MakeApng(apngPlan));
    const Animation webp{
        "webp_lossy", dir.Write("animation.webp", EncodeWebpAnimation(frames, false)), {}};

    auto add = [](const std::string& name, auto function, const Animation& animation,
                  auto... extra) {
        benchmark::RegisterBenchmark((name + "/" + animation.label).c_str(), function, animation,
                                     extra...)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("GiflibSlurp", BM_Library, gif, &GiflibFrames);
    add("AnimationReader", BM_AnimationReader, gif);
    add("LibpngEachFrame", BM_Library, png, &LibpngFrames);
    add("AnimationReader", BM_AnimationReader, png);
    add("WebPAnimDecoder", BM_Library, webp, &LibwebpFrames);
    add("AnimationReader", BM_AnimationReader, webp);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
