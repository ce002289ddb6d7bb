// The encoders on displaced photographs (a photograph stretched to size and
// scattered as the displacement scatters it), each call as the program makes
// it: fresh buffers, its own threads.
//   - PNG on all cores against BMP of the same picture, and against the
//     earlier single-threaded libpng encoder, into a sink that discards and
//     into a real file written whole; size_vs_before is the file's size over
//     the earlier encoder's.
//   - JPEG, WebP (lossy and lossless) and TIFF at 4000 x 3000.
//   - The same kinds against their floors, taking turns on the same picture
//     so that both meet the same moments of a shared machine: lossy WebP
//     against JPEG, lossless WebP and TIFF against PNG (x_floor), and TIFF
//     against libtiff compressing its strips itself on one thread, as the
//     writer did before (x_before).
//   - libwebp's methods 0 to 4 at the same quality, with the PSNR each keeps:
//     what the choice of method rests on.
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "image/PictureEncoding.h"
#include "seams/AtomicFile.h"
#include "support/BmpWriter.h"
#include "support/EncoderPictures.h"
#include "support/ReferenceEncoders.h"

namespace {

using quellix::Picture;
using quellix::PictureFormat;

const Picture& Photo() {
    static const Picture photo = quellix::test::LoadDib(QUELLIX_LANDSCAPE_DIB);
    return photo;
}

// Made once per size: the rows the encoders are timed on.
const Picture& Displaced(std::int32_t width, std::int32_t height) {
    static std::map<std::pair<std::int32_t, std::int32_t>, Picture> made;
    auto& picture = made[{width, height}];
    if (!picture.rows) {
        picture = width == Photo().width && height == Photo().height
                      ? quellix::test::Scattered(Photo())
                      : quellix::test::Scattered(quellix::test::Stretched(Photo(), width, height));
    }
    return picture;
}

const quellix::test::TempDir& Dir() {
    static const quellix::test::TempDir dir;
    return dir;
}

std::size_t Discard(const std::function<bool(const quellix::ByteSink&)>& write) {
    std::size_t total = 0;
    write([&](std::span<const std::uint8_t> bytes) {
        benchmark::DoNotOptimize(bytes.data());
        total += bytes.size();
        return true;
    });
    return total;
}

std::size_t BeforeSize(const Picture& picture) {
    return Discard([&](const quellix::ByteSink& sink) {
        return quellix::test::ReferenceWritePng(picture, sink);
    });
}

enum class Target { Discard, File };

void Label(benchmark::State& state, const Picture& picture, std::size_t bytes) {
    state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void Encode(benchmark::State& state, const Picture& picture, PictureFormat format,
            const quellix::EncodeOptions& options, Target target) {
    const quellix::PictureRows rows(picture);
    const auto write = [&](const quellix::ByteSink& sink) {
        return quellix::WritePicture(rows, format, options, sink);
    };
    const auto file = Dir().path() / ("out" + std::string(quellix::ExtensionOf(format)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (target == Target::Discard) {
            bytes = Discard(write);
        } else if (auto failure = quellix::WriteFileAtomically(file, write)) {
            state.SkipWithError(failure->c_str());
            return;
        }
    }
    if (target == Target::File) bytes = std::filesystem::file_size(file);
    Label(state, picture, bytes);
}

// PNG, BMP and the earlier PNG at 4096 x 4096 and at the photograph's size.
void BM_Png(benchmark::State& state, Target target) {
    const Picture& picture = state.range(0) ? Displaced(4096, 4096) : Displaced(700, 485);
    Encode(state, picture, PictureFormat::Png, {}, target);
    state.counters["size_vs_before"] =
        state.counters["file_MB"] * 1e6 / static_cast<double>(BeforeSize(picture));
}

void BM_Bmp(benchmark::State& state, Target target) {
    const Picture& picture = state.range(0) ? Displaced(4096, 4096) : Displaced(700, 485);
    Encode(state, picture, PictureFormat::Bmp, {}, target);
}

void BM_PngBefore(benchmark::State& state, Target target) {
    const Picture& picture = state.range(0) ? Displaced(4096, 4096) : Displaced(700, 485);
    const auto write = [&](const quellix::ByteSink& sink) {
        return quellix::test::ReferenceWritePng(picture, sink);
    };
    const auto file = Dir().path() / "before.png";
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (target == Target::Discard) {
            bytes = Discard(write);
        } else if (auto failure = quellix::WriteFileAtomically(file, write)) {
            state.SkipWithError(failure->c_str());
            return;
        }
    }
    if (target == Target::File) bytes = std::filesystem::file_size(file);
    Label(state, picture, bytes);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK_CAPTURE(BM_Png, discard, Target::Discard)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Bmp, discard, Target::Discard)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_PngBefore, discard, Target::Discard)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Png, file, Target::File)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Bmp, file, Target::File)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_PngBefore, file, Target::File)->Apply(Sizes);

void BM_Kind(benchmark::State& state, PictureFormat format, bool lossless) {
    quellix::EncodeOptions options;
    options.lossless = lossless;
    Encode(state, Displaced(4000, 3000), format, options, Target::Discard);
}

BENCHMARK_CAPTURE(BM_Kind, jpeg, PictureFormat::Jpeg, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Kind, webp_lossy, PictureFormat::Webp, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Kind, webp_lossless, PictureFormat::Webp, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Kind, tiff, PictureFormat::Tiff, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// `mine` and then `floor`, in turns; the time is `mine`'s, x_floor the ratio
// of the two totals.
void Against(benchmark::State& state, const std::function<std::size_t()>& mine,
             const std::function<std::size_t()>& floor, const char* ratio) {
    double mineSeconds = 0;
    double floorSeconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bytes = mine();
        const double took = Seconds(start);
        const Clock::time_point floorStart = Clock::now();
        if (floor() == 0) return state.SkipWithError("the floor wrote nothing");
        floorSeconds += Seconds(floorStart);
        mineSeconds += took;
        state.SetIterationTime(took);
    }
    if (bytes == 0) return state.SkipWithError("nothing was written");
    state.counters["floor_ms"] = floorSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters[ratio] = mineSeconds / floorSeconds;
    Label(state, Displaced(4000, 3000), bytes);
}

std::size_t Written(PictureFormat format, const quellix::EncodeOptions& options) {
    const quellix::PictureRows rows(Displaced(4000, 3000));
    return Discard([&](const quellix::ByteSink& sink) {
        return quellix::WritePicture(rows, format, options, sink);
    });
}

void BM_KindAgainstFloor(benchmark::State& state, PictureFormat format, bool lossless,
                         PictureFormat floor) {
    quellix::EncodeOptions options;
    options.lossless = lossless;
    Against(
        state, [&] { return Written(format, options); }, [&] { return Written(floor, {}); },
        "x_floor");
}

BENCHMARK_CAPTURE(BM_KindAgainstFloor, webp_lossy_vs_jpeg, PictureFormat::Webp, false,
                  PictureFormat::Jpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);
BENCHMARK_CAPTURE(BM_KindAgainstFloor, webp_lossless_vs_png, PictureFormat::Webp, true,
                  PictureFormat::Png)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);
BENCHMARK_CAPTURE(BM_KindAgainstFloor, tiff_vs_png, PictureFormat::Tiff, false, PictureFormat::Png)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

void BM_TiffAgainstBefore(benchmark::State& state) {
    Against(
        state, [] { return Written(PictureFormat::Tiff, {}); },
        [] { return quellix::test::ReferenceTiff(Displaced(4000, 3000)).size(); }, "x_before");
}
BENCHMARK(BM_TiffAgainstBefore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

// libwebp itself at quality 92 with method state.range(0), one thread level
// as the encoder uses: time, size and the PSNR of what decodes again.
void BM_WebpMethod(benchmark::State& state) {
    const Picture& picture = Displaced(4000, 3000);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.Row(picture.height - 1 - y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            out[0] = row[x * 3 + 2], out[1] = row[x * 3 + 1], out[2] = row[x * 3];
        }
    }
    WebPConfig config;
    WebPConfigInit(&config);
    config.quality = 92;
    config.method = static_cast<int>(state.range(0));
    config.thread_level = 1;
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.width = picture.width;
        pic.height = picture.height;
        pic.use_argb = 1;
        WebPPictureImportRGB(&pic, rgb.data(), picture.width * 3);
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        pic.writer = WebPMemoryWrite;
        pic.custom_ptr = &writer;
        WebPEncode(&config, &pic);
        file.assign(writer.mem, writer.mem + writer.size);
        WebPMemoryWriterClear(&writer);
        WebPPictureFree(&pic);
    }
    int w = 0, h = 0;
    std::uint8_t* decoded = WebPDecodeRGB(file.data(), file.size(), &w, &h);
    double squared = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const double d = static_cast<double>(rgb[i]) - decoded[i];
        squared += d * d;
    }
    WebPFree(decoded);
    state.counters["psnr_dB"] = 10 * std::log10(255.0 * 255.0 / (squared / rgb.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

BENCHMARK(BM_WebpMethod)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
