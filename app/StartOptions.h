// What a run is asked to do from its command line: the pattern's level and
// seed, what lookups past an edge take, and the pictures to open or to
// render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "displace/EdgeMode.h"
#include "image/PictureEncoding.h"

namespace quellix {

inline constexpr int kDefaultNoiseLevel = 50;
inline constexpr int kDefaultQuality = 92;

// The name that stands for standard input (as FILE) and output (as OUT).
inline const std::filesystem::path kStandardStream = "-";

struct PatternOptions {
    int level = kDefaultNoiseLevel;
    // Every random table is drawn from this seed instead of the clock.
    std::optional<std::uint32_t> seed;
    // --edges: the edge pixel, or the opposite edge's for tileable pictures.
    EdgeMode edges = EdgeMode::kClamp;
};

// The window: opens `file` at start in place of the built-in picture.
struct WindowOptions {
    PatternOptions pattern;
    std::optional<std::filesystem::path> file;
};

// Rendering without a window: each input picture to its output file, of the
// kind `format`. Either may be kStandardStream.
struct RenderJob {
    std::filesystem::path input;
    std::filesystem::path output;
    PictureFormat format = PictureFormat::Png;
};

struct RenderOptions {
    PatternOptions pattern;
    // --quality: JPEG and lossy WebP; when given, WebP is lossy whatever the input.
    std::optional<int> quality;
    // --verbose: a line for each picture written, with its seed.
    bool verbose = false;
    std::vector<RenderJob> jobs;
    // --output-dir's folder, made (with its parents) when missing; empty for --output.
    std::filesystem::path outputDirectory;
};

}  // namespace quellix
