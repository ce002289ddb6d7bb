#include "app/BatchRender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/Messages.h"
#include "app/PatternSeeds.h"
#include "app/PictureCommands.h"
#include "app/PictureExport.h"
#include "image/BmpLoader.h"
#include "noise/NoisePattern.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"
#include "render/DisplacedPicture.h"
#include "render/ExtensionString.h"
#include "render/GLState.h"
#include "render/HeadlessGLContext.h"
#include "render/OffscreenRenderer.h"
#include "seams/Allocation.h"
#include "seams/FileRead.h"

namespace quellix {
namespace {

namespace messages = quellix::messages;

// The units the view reads the two textures from.
constexpr GLuint kImageTextureUnit = 1;
constexpr GLuint kNoiseTextureUnit = 2;

// A picture read and its displacement pattern made, ready to upload.
struct PreparedPicture {
    std::string error;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    std::unique_ptr<std::uint8_t[]> texels;
};

// The patterns of the run: one generator, so tables are drawn one at a time.
class PatternSource {
public:
    explicit PatternSource(const PatternOptions& options)
        : m_level(options.level), m_seeds(options.seed) {}

    // The displacement texels of a width x height picture, made as the
    // dialog's displacement texture is: a new random table, the gradients,
    // the texels at the level.
    std::unique_ptr<std::uint8_t[]> Texels(std::int32_t width, std::int32_t height) {
        const std::size_t size = RandomTableSize(width, height);
        auto table = TryAllocateArray<std::int32_t>(size);
        if (!table) return nullptr;
        {
            const std::lock_guard lock(m_generator);
            m_seeds.SeedGenerator(true);
            DrawRandomTable({table.get(), size});
        }
        GradientTable gradients{};
        FillGradients(gradients);
        const auto bytes = NoiseTexelBytes(width, height);
        auto texels = bytes ? TryAllocateArray<std::uint8_t>(*bytes) : nullptr;
        if (!texels || !FillNoiseTexels({texels.get(), *bytes}, width, height, {table.get(), size},
                                        gradients, m_level)) {
            return nullptr;
        }
        return texels;
    }

private:
    const int m_level;
    std::mutex m_generator;
    PatternSeeds m_seeds;
};

PreparedPicture Prepare(const std::filesystem::path& input, const PreadvFunction& reader,
                        PatternSource& patterns) {
    PreparedPicture picture;
    BmpRead read = ReadBmpFile(input, reader);
    if (!read.Loaded()) {
        picture.error =
            read.message.empty() ? "not a 24-bit BMP picture that can be read" : read.message;
        return picture;
    }
    picture.width = read.width;
    picture.height = read.height;
    picture.pixels = std::move(read.pixels);
    picture.texels = patterns.Texels(picture.width, picture.height);
    if (!picture.texels) picture.error = messages::kTextureLoadingFailed;
    return picture;
}

// The view's drawing set-up on a context without a window.
class HeadlessPictureRenderer {
public:
    HeadlessPictureRenderer() = default;
    HeadlessPictureRenderer(const HeadlessPictureRenderer&) = delete;
    HeadlessPictureRenderer& operator=(const HeadlessPictureRenderer&) = delete;
    ~HeadlessPictureRenderer() {
        // GL objects go while their context is still current.
        m_offscreen.reset();
        m_noise.Delete();
        m_image.Delete();
    }

    bool Start(std::string& error) {
        if (!m_context.Create(error)) {
            error = "no OpenGL context can be made without a window: " + error;
            return false;
        }
        const char* extensions = ReadExtensionString();
        for (const auto& [name, message] :
             {std::pair{"GL_ARB_fragment_shader", messages::kNoFragmentShader},
              std::pair{"GL_ARB_vertex_shader", messages::kNoVertexShader}}) {
            if (extensions == nullptr || std::strstr(extensions, name) == nullptr) {
                error = message;
                return false;
            }
        }
        std::optional<std::string> failedName;
        if (!GetGLExtensions().LoadFrom(HeadlessGLContext::Lookup(), failedName)) {
            error = messages::kEntryPointMissing + failedName.value_or("");
            return false;
        }
        SetUpFixedFunctionState();
        SetUpScreenQuad(m_quad);
        m_shader = std::make_unique<CShader>();
        if (!m_shader->CompileFromResource()) {
            error = messages::kShaderCreationFailed;
            return false;
        }
        // Nothing changes the program afterwards: one link for every picture.
        m_shader->LinkProgramIfChanged();
        m_maxTextureSize = MaxTextureSize();
        m_offscreen.emplace(HeadlessGLContext::Lookup());
        return true;
    }

    std::optional<Picture> Render(PreparedPicture& picture, std::string& error) {
        if (m_maxTextureSize > 0 &&
            (picture.width > m_maxTextureSize || picture.height > m_maxTextureSize)) {
            error = messages::kPictureTooLargeForDriver + std::to_string(m_maxTextureSize) + ".";
            return std::nullopt;
        }
        const bool uploaded = m_image.Create(picture.pixels.get(), picture.width, picture.height,
                                             RowAlignment::Padded4) &&
                              m_noise.Create(picture.texels.get(), picture.width, picture.height,
                                             RowAlignment::Packed, TexelFormat::Rgba);
        // The textures hold them now.
        picture.pixels.reset();
        picture.texels.reset();
        if (!uploaded) {
            error = messages::kTextureLoadingFailed;
            return std::nullopt;
        }
        std::optional<Picture> rendered =
            m_offscreen->Render(*m_shader, m_noise, m_image, m_quad, picture.width, picture.height);
        if (!rendered) error = picture_commands::kNotDrawn;
        return rendered;
    }

private:
    // Declared first: it outlives every GL object below.
    HeadlessGLContext m_context;
    CQuad m_quad;
    std::unique_ptr<CShader> m_shader;
    CTexture m_image{kImageTextureUnit};
    CTexture m_noise{kNoiseTextureUnit};
    std::optional<OffscreenRenderer> m_offscreen;
    std::int32_t m_maxTextureSize = 0;
};

std::string Described(const std::filesystem::path& path) { return path.string(); }

// A directory that cannot hold the output is one failure, found before
// anything is drawn.
std::optional<std::string> MissingOutputDirectory(const RenderOptions& options) {
    std::set<std::filesystem::path> directories;
    for (const RenderJob& job : options.jobs) directories.insert(job.output.parent_path());
    for (const std::filesystem::path& directory : directories) {
        if (directory.empty()) continue;
        std::error_code error;
        if (!std::filesystem::is_directory(directory, error)) {
            return Described(directory) + ": not a directory that files can be written to";
        }
    }
    return std::nullopt;
}

void Report(const std::string& line) { std::fprintf(stderr, "quellix: %s\n", line.c_str()); }

}  // namespace

int RenderFiles(const RenderOptions& options) {
    if (const auto missing = MissingOutputDirectory(options)) {
        Report(*missing);
        return kRenderFailedStatus;
    }
    PatternSource patterns(options.pattern);
    // Files are read on other threads: through the reader, never a message box.
    const PreadvFunction reader = CurrentPreadv();
    const std::vector<RenderJob>& jobs = options.jobs;
    const std::size_t workers = std::max(2u, std::thread::hardware_concurrency());

    // Reading and preparing runs ahead of the drawing; the first picture is
    // prepared while the context comes up.
    constexpr std::size_t kPreparedAhead = 2;
    std::deque<std::future<PreparedPicture>> prepared;
    std::size_t nextToPrepare = 0;
    auto prepareMore = [&] {
        while (nextToPrepare < jobs.size() && prepared.size() < kPreparedAhead) {
            const std::filesystem::path& input = jobs[nextToPrepare++].input;
            prepared.push_back(std::async(std::launch::async, [&input, &reader, &patterns] {
                return Prepare(input, reader, patterns);
            }));
        }
    };
    prepareMore();

    HeadlessPictureRenderer renderer;
    std::string startError;
    if (!renderer.Start(startError)) {
        Report(startError);
        return kRenderFailedStatus;
    }

    std::vector<std::string> failures(jobs.size());
    // Encoding and writing run behind the drawing, a few pictures at a time.
    std::deque<std::pair<std::size_t, std::future<std::optional<std::string>>>> saving;
    auto finishOldestSave = [&] {
        auto& [index, result] = saving.front();
        if (const auto failure = result.get()) {
            failures[index] = "cannot write " + Described(jobs[index].output) + ": " + *failure;
        }
        saving.pop_front();
    };

    for (std::size_t index = 0; index < jobs.size(); ++index) {
        PreparedPicture picture = prepared.front().get();
        prepared.pop_front();
        prepareMore();
        if (!picture.error.empty()) {
            failures[index] = Described(jobs[index].input) + ": " + picture.error;
            continue;
        }
        std::string error;
        std::optional<Picture> rendered = renderer.Render(picture, error);
        if (!rendered) {
            failures[index] = Described(jobs[index].input) + ": " + error;
            continue;
        }
        saving.emplace_back(index, std::async(std::launch::async, [&output = jobs[index].output,
                                                                   done = std::move(*rendered)] {
                                return SavePicture(done, output);
                            }));
        while (saving.size() >= workers) finishOldestSave();
    }
    while (!saving.empty()) finishOldestSave();

    int status = EXIT_SUCCESS;
    for (const std::string& failure : failures) {
        if (failure.empty()) continue;
        Report(failure);
        status = kRenderFailedStatus;
    }
    return status;
}

}  // namespace quellix
