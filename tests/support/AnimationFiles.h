// Animations for the tests: frames that are one picture shifted along, as a
// run of seeds displaces one picture anew; files made of them; and what
// readers of their own make of a file: Pillow (frames composited as a viewer
// shows them, frame times, loop count) and ImageMagick's identify (frame
// times in hundredths).
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/AnimationEncoding.h"
#include "image/Picture.h"
#include "support/LibraryDecoders.h"
#include "support/PillowFrames.h"

namespace quellix::test {

// `picture` with its rows rolled `shift` pixels to the left.
inline Picture Rolled(const Picture& picture, std::int32_t shift) {
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.layout = picture.layout;
    out.opaque = picture.opaque;
    out.rows = std::make_unique<std::uint8_t[]>(picture.Bytes());
    std::memset(out.rows.get(), 0, picture.Bytes());
    const std::size_t pixel = BytesPerPixel(picture.layout);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::int32_t from = (x + shift) % picture.width;
            std::memcpy(out.Row(y) + pixel * static_cast<std::size_t>(x),
                        picture.Row(y) + pixel * static_cast<std::size_t>(from), pixel);
        }
    }
    return out;
}

inline std::vector<Picture> RolledFrames(const Picture& picture, std::size_t count,
                                         std::int32_t step = 7) {
    std::vector<Picture> frames;
    for (std::size_t k = 0; k < count; ++k) {
        frames.push_back(Rolled(picture, static_cast<std::int32_t>(k) * step));
    }
    return frames;
}

// The whole file, or nothing when the writer refused.
inline std::vector<std::uint8_t> WriteAnimation(PictureFormat format,
                                                const std::vector<Picture>& frames,
                                                const std::vector<std::uint32_t>& times,
                                                std::uint32_t loops,
                                                const EncodeOptions& options = {}) {
    std::vector<std::uint8_t> bytes;
    AnimationShape shape;
    shape.width = frames.front().width;
    shape.height = frames.front().height;
    shape.opaque = frames.front().opaque;
    shape.frames = static_cast<std::uint32_t>(frames.size());
    shape.loops = loops;
    AnimationEncoder encoder(format, shape, options, [&](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (!encoder.AddFrame(PictureRows(frames[k]), times[k % times.size()])) return {};
    }
    if (!encoder.Finish()) return {};
    return bytes;
}

struct ReadAnimation {
    std::string kind;  // Pillow's name: PNG, WEBP, GIF
    int width = 0;
    int height = 0;
    int loop = 0;
    std::vector<int> times;                         // milliseconds
    std::vector<std::vector<std::uint8_t>> frames;  // RGBA rows from the top
};

// Through tests/support/animation_frames.py.
inline std::optional<ReadAnimation> ReadWithPillow(std::span<const std::uint8_t> bytes) {
    std::optional<PillowAnimation> pillow = FramesByPillow(Bytes(bytes.begin(), bytes.end()));
    if (!pillow) return std::nullopt;
    ReadAnimation read{
        pillow->kind, pillow->width, pillow->height, pillow->loop, std::move(pillow->times), {}};
    for (Rgba& frame : pillow->frames) read.frames.push_back(std::move(frame.pixels));
    return read;
}

// Each frame's time as identify gives it, in hundredths of a second; empty
// when it refused the file or warned.
inline std::vector<int> IdentifiedTimes(std::span<const std::uint8_t> bytes) {
    const TemporaryFile file(bytes);
    const std::string command =
        "identify -regard-warnings -format '%T\\n' '" + file.Path().string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<int> times;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) times.push_back(std::atoi(buffer));
    return ::pclose(pipe) == 0 ? times : std::vector<int>();
}

// Red, green, blue, alpha of pixel (x, y) counted from the top, as a file
// of the kind should show it.
inline std::array<std::uint8_t, 4> PixelFromTop(const Picture& picture, std::int32_t x,
                                                std::int32_t y) {
    const std::uint8_t* row = picture.Row(picture.height - 1 - y);
    if (picture.layout == PixelLayout::Bgr24) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        return {p[2], p[1], p[0], 255};
    }
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], picture.opaque ? std::uint8_t{255} : p[3]};
}

}  // namespace quellix::test
