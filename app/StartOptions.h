// What a run is asked to do from its command line: the pattern's level and
// seed, and the pictures to open or to render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quellix {

inline constexpr int kDefaultNoiseLevel = 50;

struct PatternOptions {
    int level = kDefaultNoiseLevel;
    // Every random table is drawn from this seed instead of the clock.
    std::optional<std::uint32_t> seed;
};

// The window: opens `file` at start in place of the built-in picture.
struct WindowOptions {
    PatternOptions pattern;
    std::optional<std::filesystem::path> file;
};

// Rendering without a window: each input picture to its output file.
struct RenderJob {
    std::filesystem::path input;
    std::filesystem::path output;
};

struct RenderOptions {
    PatternOptions pattern;
    std::vector<RenderJob> jobs;
};

}  // namespace quellix
