// Rendering to files without a window, against ImageMagick doing the same job:
// read a 24-bit BMP, displace its pixels, write the full-size result as a BMP
// (`convert IN.bmp -spread 3 OUT.bmp`).
//
// - Process: whole processes, start to exit, as a user or a build script runs
//   them: ImageMagick, `quellix --output OUT.bmp IN.bmp` (one process per
//   picture), and `quellix --output-dir` over 20 pictures (time per picture).
//   Every process runs with no display server. Mesa keeps compiled shaders in
//   its per-user disk cache from the first run on; the _FirstRunOnAMachine
//   variant runs without that cache.
// - Stage: where the time of one picture goes, inside one process: start-up
//   of a process that draws nothing, the GL context with its shader, reading
//   the file, the displacement pattern, the two uploads, drawing, reading
//   back, encoding (BMP, PNG) and writing.
//
// The pictures are the built-in photograph at its own 700 x 485 and enlarged
// by ImageMagick to 1920 x 1080 and 4096 x 4096, made once per run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/PictureExport.h"
#include "image/BmpLoader.h"
#include "image/PictureEncoding.h"
#include "noise/NoisePattern.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"
#include "render/DisplacedPicture.h"
#include "render/GLState.h"
#include "render/HeadlessGLContext.h"
#include "render/OffscreenRenderer.h"
#include "resources/Resources.h"
#include "support/BmpWriter.h"

extern char** environ;

namespace {

using quellix::GradientTable;
using quellix::HeadlessGLContext;
using quellix::RowAlignment;
using quellix::TexelFormat;
using quellix::test::TempDir;

struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{700, 485}, {1920, 1080}, {4096, 4096}};

// The BMP files of the run, made on first use.
class Pictures {
public:
    static Pictures& Get() {
        static Pictures pictures;
        return pictures;
    }
    std::filesystem::path Input(const Size& size) const {
        return m_dir.path() /
               (std::to_string(size.width) + "x" + std::to_string(size.height) + ".bmp");
    }
    const std::filesystem::path& Dir() const { return m_dir.path(); }

private:
    Pictures() {
        const auto dib = quellix::FindResource(IDB_DEFAULT_IMAGE, quellix::kBitmapResource);
        std::vector<std::uint8_t> file = {'B', 'M'};
        const std::uint32_t total = static_cast<std::uint32_t>(14 + dib->size());
        for (std::uint32_t value : {total, 0u, 54u}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        file.insert(file.end(), dib->begin(), dib->end());
        const auto builtIn = m_dir.Write("700x485.bmp", file);
        for (const Size& size : kSizes) {
            if (size.width == 700) continue;
            const std::string command = "/usr/bin/convert '" + builtIn.string() + "' -resize " +
                                        std::to_string(size.width) + "x" +
                                        std::to_string(size.height) + "! -type TrueColor BMP3:'" +
                                        Input(size).string() + "'";
            if (std::system(command.c_str()) != 0) std::abort();
        }
    }
    TempDir m_dir;
};

// Runs a program to its end with no display server; true when it exits 0.
bool RunProcess(const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        environment.push_back(text);
    }
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ImageMagick's convert as /usr/bin/convert resolves (convert-im6.q16 on Debian 12).
std::string ImageMagick() { return std::filesystem::canonical("/usr/bin/convert").string(); }

void SetLabel(benchmark::State& state, const Size& size) {
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

void BM_Process_ImageMagickSpread(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto input = Pictures::Get().Input(size);
    const auto output = Pictures::Get().Dir() / "imagemagick.bmp";
    for (auto _ : state) {
        if (!RunProcess({ImageMagick(), input.string(), "-spread", "3", output.string()})) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    SetLabel(state, size);
}

void QuellixOutput(benchmark::State& state, const std::vector<std::string>& extraEnv) {
    const Size size = kSizes[state.range(0)];
    const auto input = Pictures::Get().Input(size);
    const auto output = Pictures::Get().Dir() / "quellix.bmp";
    for (auto _ : state) {
        if (!RunProcess({QUELLIX_BINARY, "--output", output.string(), input.string()}, extraEnv)) {
            state.SkipWithError("quellix --output failed");
            break;
        }
    }
    SetLabel(state, size);
}

void BM_Process_QuellixOutput(benchmark::State& state) { QuellixOutput(state, {}); }

void BM_Process_QuellixOutput_FirstRunOnAMachine(benchmark::State& state) {
    QuellixOutput(state, {"MESA_SHADER_CACHE_DISABLE=true"});
}

// 20 pictures (copies of one) in one process; the time is per picture.
void BM_Process_QuellixOutputDir20(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    constexpr int kPictures = 20;
    const auto dir = Pictures::Get().Dir() / "many";
    std::filesystem::create_directories(dir / "out");
    std::vector<std::string> arguments = {QUELLIX_BINARY, "--output-dir", (dir / "out").string()};
    for (int i = 0; i < kPictures; ++i) {
        const auto copy = dir / ("picture" + std::to_string(i) + ".bmp");
        std::filesystem::copy_file(Pictures::Get().Input(size), copy,
                                   std::filesystem::copy_options::overwrite_existing);
        arguments.push_back(copy.string());
    }
    for (auto _ : state) {
        if (!RunProcess(arguments)) {
            state.SkipWithError("quellix --output-dir failed");
            break;
        }
    }
    // Seconds per picture.
    state.counters["per_picture"] = benchmark::Counter(
        kPictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    SetLabel(state, size);
}

// A process that starts, reads its command line and ends: the program's
// share of every run before any GL.
void BM_Stage_ProcessStartUp(benchmark::State& state) {
    for (auto _ : state) {
        if (!RunProcess({QUELLIX_BINARY, "--version"}, {})) {
            state.SkipWithError("quellix --version failed");
            break;
        }
    }
}

// The context of a run without a window, its shader built and linked, as
// each --output process makes it once.
void BM_Stage_ContextAndShader(benchmark::State& state) {
    for (auto _ : state) {
        HeadlessGLContext context;
        std::string error;
        if (!context.Create(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::optional<std::string> failed;
        GetGLExtensions().LoadFrom(HeadlessGLContext::Lookup(), failed);
        g_hProgram = 0;
        CShader shader;
        shader.CompileFromResource();
        quellix::LinkProgram();
        glFinish();
    }
}

void BM_Stage_ReadFile(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto input = Pictures::Get().Input(size);
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        quellix::PixelBuffer pixels;
        benchmark::DoNotOptimize(LoadBmpFile(input, width, height, pixels));
    }
    SetLabel(state, size);
}

void BM_Stage_Pattern(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    for (auto _ : state) {
        std::vector<std::int32_t> table(quellix::RandomTableSize(size.width, size.height));
        std::srand(1);
        quellix::DrawRandomTable(table);
        GradientTable gradients{};
        quellix::FillGradients(gradients);
        const std::size_t bytes = *quellix::NoiseTexelBytes(size.width, size.height);
        std::unique_ptr<std::uint8_t[]> texels(new std::uint8_t[bytes]);
        quellix::FillNoiseTexels({texels.get(), bytes}, size.width, size.height, table, gradients,
                                 50);
        benchmark::DoNotOptimize(texels.get());
    }
    SetLabel(state, size);
}

// One context for the drawing stages, as one process has.
struct DrawingSetUp {
    HeadlessGLContext context;
    CQuad quad;
    std::unique_ptr<CShader> shader;
    CTexture image{1};
    CTexture noise{2};

    static DrawingSetUp& Get() {
        static DrawingSetUp setUp;
        return setUp;
    }

private:
    DrawingSetUp() {
        std::string error;
        if (!context.Create(error)) std::abort();
        std::optional<std::string> failed;
        GetGLExtensions().LoadFrom(HeadlessGLContext::Lookup(), failed);
        quellix::SetUpFixedFunctionState();
        quellix::SetUpScreenQuad(quad);
        g_hProgram = 0;
        shader = std::make_unique<CShader>();
        shader->CompileFromResource();
        quellix::LinkProgram();
    }
};

struct Buffers {
    std::int32_t width = 0;
    std::int32_t height = 0;
    quellix::PixelBuffer pixels;
    std::vector<std::uint8_t> texels;
};

Buffers BuffersFor(const Size& size) {
    Buffers buffers;
    LoadBmpFile(Pictures::Get().Input(size), buffers.width, buffers.height, buffers.pixels);
    buffers.texels.assign(*quellix::NoiseTexelBytes(size.width, size.height), 12);
    return buffers;
}

void BM_Stage_Uploads(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    DrawingSetUp& gl = DrawingSetUp::Get();
    const Buffers buffers = BuffersFor(size);
    for (auto _ : state) {
        gl.image.Create(buffers.pixels.get(), size.width, size.height, RowAlignment::Padded4);
        gl.noise.Create(buffers.texels.data(), size.width, size.height, RowAlignment::Packed,
                        TexelFormat::Rgba);
        glFinish();
    }
    SetLabel(state, size);
}

// Draw and read back at the picture's size, framebuffer and picture new
// each time as for the first picture of a run; and read back alone.
void BM_Stage_DrawAndReadBack(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    DrawingSetUp& gl = DrawingSetUp::Get();
    const Buffers buffers = BuffersFor(size);
    gl.image.Create(buffers.pixels.get(), size.width, size.height, RowAlignment::Padded4);
    gl.noise.Create(buffers.texels.data(), size.width, size.height, RowAlignment::Packed,
                    TexelFormat::Rgba);
    for (auto _ : state) {
        quellix::OffscreenRenderer renderer(HeadlessGLContext::Lookup());
        benchmark::DoNotOptimize(
            renderer.Render(*gl.shader, gl.noise, gl.image, gl.quad, size.width, size.height));
    }
    SetLabel(state, size);
}

void BM_Stage_ReadBackOnly(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    DrawingSetUp::Get();
    const quellix::GLProcLookup lookup = HeadlessGLContext::Lookup();
    auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(lookup("glGenFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(lookup("glBindFramebuffer"));
    auto genRenderbuffers =
        reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(lookup("glGenRenderbuffers"));
    auto bindRenderbuffer =
        reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(lookup("glBindRenderbuffer"));
    auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(lookup("glRenderbufferStorage"));
    auto attach =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(lookup("glFramebufferRenderbuffer"));
    GLuint framebuffer = 0;
    GLuint colour = 0;
    genRenderbuffers(1, &colour);
    bindRenderbuffer(GL_RENDERBUFFER, colour);
    storage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<std::uint8_t> rows(quellix::BmpRowStride(size.width) * size.height);
    for (auto _ : state) {
        glReadPixels(0, 0, size.width, size.height, GL_BGR, GL_UNSIGNED_BYTE, rows.data());
    }
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    SetLabel(state, size);
}

quellix::Picture PictureFor(const Size& size) {
    quellix::Picture picture;
    LoadBmpFile(Pictures::Get().Input(size), picture.width, picture.height, picture.rows);
    return picture;
}

void Encode(benchmark::State& state, quellix::PictureFormat format) {
    const Size size = kSizes[state.range(0)];
    const quellix::Picture picture = PictureFor(size);
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        quellix::WritePicture(quellix::PictureRows(picture), format, {},
                              [&](std::span<const std::uint8_t> bytes) {
                                  total += bytes.size();
                                  benchmark::DoNotOptimize(bytes.data());
                                  return true;
                              });
    }
    state.counters["file_MB"] = static_cast<double>(total) / 1e6;
    SetLabel(state, size);
}

void BM_Stage_EncodeBmp(benchmark::State& state) { Encode(state, quellix::PictureFormat::Bmp); }
void BM_Stage_EncodePng(benchmark::State& state) { Encode(state, quellix::PictureFormat::Png); }

// Encoding and writing the file whole (beside the target, then renamed).
void BM_Stage_SaveBmpFile(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const quellix::Picture picture = PictureFor(size);
    const auto target = Pictures::Get().Dir() / "saved.bmp";
    for (auto _ : state) benchmark::DoNotOptimize(quellix::SavePicture(picture, target));
    SetLabel(state, size);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_Process_ImageMagickSpread)->Apply(Sizes);
BENCHMARK(BM_Process_QuellixOutput)->Apply(Sizes);
BENCHMARK(BM_Process_QuellixOutput_FirstRunOnAMachine)->Apply(Sizes);
BENCHMARK(BM_Process_QuellixOutputDir20)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Stage_ProcessStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stage_ContextAndShader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stage_ReadFile)->Apply(Sizes);
BENCHMARK(BM_Stage_Pattern)->Apply(Sizes);
BENCHMARK(BM_Stage_Uploads)->Apply(Sizes);
BENCHMARK(BM_Stage_DrawAndReadBack)->Apply(Sizes);
BENCHMARK(BM_Stage_ReadBackOnly)->Apply(Sizes);
BENCHMARK(BM_Stage_EncodeBmp)->Apply(Sizes);
BENCHMARK(BM_Stage_EncodePng)->Apply(Sizes);
BENCHMARK(BM_Stage_SaveBmpFile)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
