// A run of patterns over one picture, as it leaves the program as an
// animation or as a file for each frame: frame k is the still of seed
// S + k x step (wrapping at 32 bits) at its level, exactly as Save writes
// that still. The level holds, or moves from a first to a last level across
// the frames, rounded to the nearest whole level (halves away from zero).
// Shares the picture, copies nothing; each frame's table is drawn when the
// frame is asked for, so that memory does not grow with the frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "displace/EdgeMode.h"
#include "document/PictureToExport.h"
#include "image/Picture.h"

namespace quellix {

inline constexpr std::uint32_t kMaxFrames = 10000;
inline constexpr int kMaxFramesPerSecond = 60;
inline constexpr int kDefaultFramesPerSecond = 10;
inline constexpr std::uint32_t kDefaultAnimationFrames = 30;

// How the frames follow each other: how many, the seed step between them,
// the level of the first and of the last, and how many are shown a second.
struct FramePlan {
    std::uint32_t frames = 1;
    std::uint32_t seedStep = 1;
    int firstLevel = 50;
    int lastLevel = 50;
    int framesPerSecond = kDefaultFramesPerSecond;

    bool Ramp() const { return firstLevel != lastLevel; }
    std::uint32_t SeedOf(std::uint32_t firstSeed, std::uint32_t frame) const {
        return firstSeed + frame * seedStep;
    }
    int LevelOf(std::uint32_t frame) const;
};

struct AnimationToExport {
    std::shared_ptr<const Picture> picture;
    std::uint32_t firstSeed = 0;
    EdgeMode edges = EdgeMode::kClamp;
    FramePlan plan;

    bool Valid() const { return picture && plan.frames > 0; }
    // Frame `frame` as the still it is, its table drawn now; nothing when
    // memory is short.
    std::optional<PictureToExport> Frame(std::uint32_t frame) const;
    // "Quellix level L seed S step K frames N edges E", L being "A:B" for a
    // level that moves: what an animation's own metadata says of it.
    std::string Description() const;
};

// The animation a snapshot starts: its picture, seed and edges, the level
// held for `frames` frames, one seed after another.
AnimationToExport AnimationFrom(const PictureToExport& snapshot, std::uint32_t frames,
                                int framesPerSecond);

}  // namespace quellix
