// Animations as Pillow (python3-pil), a reader of its own, shows them: every
// frame composited as a viewer shows it, the frame times and the loop count,
// through tests/support/animation_frames.py (QUELLIX_ANIMATION_FRAMES names it).
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/LibraryDecoders.h"
#include "support/PictureEncoders.h"

namespace quellix::test {

struct PillowAnimation {
    std::string kind;  // PNG, WEBP, GIF
    int width = 0;
    int height = 0;
    int loop = 0;            // 1 when the file holds none
    std::vector<int> times;  // milliseconds
    std::vector<Rgba> frames;
};

// Every frame through tests/support/animation_frames.py; nothing when Pillow
// refused the file.
inline std::optional<PillowAnimation> FramesByPillow(const Bytes& bytes) {
    const TemporaryFile file(bytes);
    const TemporaryFile frames({});
    const std::string command = std::string("/usr/bin/python3 '") + QUELLIX_ANIMATION_FRAMES +
                                "' '" + file.Path().string() + "' '" + frames.Path().string() +
                                "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    std::istringstream words(line);
    PillowAnimation read;
    int count = 0;
    if (!(words >> read.kind >> read.width >> read.height >> count >> read.loop)) {
        return std::nullopt;
    }
    for (int time = 0; words >> time;) read.times.push_back(time);
    std::ifstream in(frames.Path(), std::ios::binary);
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = static_cast<std::size_t>(read.width) * read.height * 4;
    if (static_cast<int>(read.times.size()) != count || all.size() != frameBytes * count) {
        return std::nullopt;
    }
    for (int k = 0; k < count; ++k) {
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(frameBytes * k);
        read.frames.push_back(
            {read.width, read.height, Bytes(from, from + static_cast<std::ptrdiff_t>(frameBytes))});
    }
    return read;
}

// Pixels that show nothing, whatever colour they carry, made alike.
inline Rgba Shown(Rgba picture) {
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        if (picture.pixels[i + 3] == 0) std::fill_n(picture.pixels.begin() + i, 4, 0);
    }
    return picture;
}

}  // namespace quellix::test
