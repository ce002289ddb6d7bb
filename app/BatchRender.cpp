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
#include "app/PictureCommands.h"
#include "app/PictureExport.h"
#include "image/BmpLoader.h"
#include "noise/PatternSeeds.h"
#include "noise/RandomTable.h"
#include "render/DisplacementScene.h"
#include "render/DriverCheck.h"
#include "render/HeadlessGLContext.h"
#include "render/OffscreenRenderer.h"
#include "seams/FileRead.h"

namespace quellix {
namespace {

// A picture read and its random table drawn, ready to draw.
struct PreparedPicture {
    std::string error;
    Picture picture;
    std::unique_ptr<RandomTable> table;
};

// The patterns of the run, drawn on the reading threads as the window draws
// its own: a new random table for each picture.
class PatternSource {
public:
    explicit PatternSource(const PatternOptions& options) : m_seeds(options.seed) {}

    std::unique_ptr<RandomTable> Table(std::int32_t width, std::int32_t height) {
        const std::lock_guard lock(m_mutex);
        return DrawRandomTableFor(width, height, m_seeds);
    }

private:
    std::mutex m_mutex;
    PatternSeeds m_seeds;
};

PreparedPicture Prepare(const std::filesystem::path& input, const PreadvFunction& reader,
                        PatternSource& patterns) {
    PreparedPicture prepared;
    BmpRead read = ReadBmpFile(input, reader);
    if (!read.Loaded()) {
        prepared.error =
            read.message.empty() ? "not a 24-bit BMP picture that can be read" : read.message;
        return prepared;
    }
    prepared.picture = PictureOfBmpRows(read.width, read.height, std::move(read.pixels));
    prepared.table = patterns.Table(read.width, read.height);
    if (!prepared.table) prepared.error = messages::kTextureLoadingFailed;
    return prepared;
}

// The view's scene on a context without a window.
class HeadlessPictureRenderer {
public:
    HeadlessPictureRenderer() = default;
    HeadlessPictureRenderer(const HeadlessPictureRenderer&) = delete;
    HeadlessPictureRenderer& operator=(const HeadlessPictureRenderer&) = delete;
    ~HeadlessPictureRenderer() {
        // GL objects go while their context is still current.
        m_offscreen.reset();
        m_scene.Release();
    }

    bool Start(std::string& error) {
        if (!m_context.Create(error)) {
            error = "no OpenGL context can be made without a window: " + error;
            return false;
        }
        if (const auto refusal = CheckShaderDriver(HeadlessGLContext::Lookup())) {
            error = *refusal;
            return false;
        }
        if (!m_scene.Start()) {
            error = messages::kShaderCreationFailed;
            return false;
        }
        m_offscreen.emplace(HeadlessGLContext::Lookup());
        return true;
    }

    std::optional<Picture> Render(PreparedPicture& prepared, int level, std::string& error) {
        if (const auto refusal = m_scene.SetPicture(prepared.picture)) {
            error = *refusal;
            return std::nullopt;
        }
        // The texture holds the pixels now.
        prepared.picture.rows.reset();
        m_scene.SetRandomTable(std::move(prepared.table));
        if (!m_scene.BuildNoiseTexture(level)) {
            error = messages::kTextureLoadingFailed;
            return std::nullopt;
        }
        std::optional<Picture> rendered = m_scene.RenderAtOwnSize(*m_offscreen);
        if (!rendered) error = picture_commands::kNotDrawn;
        return rendered;
    }

private:
    // Declared first: it outlives every GL object below.
    HeadlessGLContext m_context;
    DisplacementScene m_scene;
    // Kept from picture to picture: its framebuffer serves every one of the same size.
    std::optional<OffscreenRenderer> m_offscreen;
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
        std::optional<Picture> rendered = renderer.Render(picture, options.pattern.level, error);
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
