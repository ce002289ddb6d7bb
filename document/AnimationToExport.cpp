#include "document/AnimationToExport.h"

#include "noise/RandomTable.h"

namespace quellix {

int FramePlan::LevelOf(std::uint32_t frame) const {
    if (frames < 2 || !Ramp()) return firstLevel;
    // A + (B - A) k / (N - 1) as the fraction it is, rounded to the nearest
    // whole level, halves away from zero (up: levels are never negative), in
    // integers, so that a ramp played backwards gives its levels backwards.
    const std::int64_t steps = frames - 1;
    const std::int64_t scaled = static_cast<std::int64_t>(firstLevel) * steps +
                                (static_cast<std::int64_t>(lastLevel) - firstLevel) * frame;
    if (scaled < 0) return -static_cast<int>((-2 * scaled + steps) / (2 * steps));
    return static_cast<int>((2 * scaled + steps) / (2 * steps));
}

std::optional<PictureToExport> AnimationToExport::Frame(std::uint32_t frame) const {
    if (!picture) return std::nullopt;
    std::shared_ptr<const RandomTable> table =
        DrawRandomTableFor(picture->width, picture->height, plan.SeedOf(firstSeed, frame));
    if (!table) return std::nullopt;
    return PictureToExport{picture, std::move(table), plan.LevelOf(frame), edges};
}

std::string AnimationToExport::Description() const {
    std::string level = std::to_string(plan.firstLevel);
    if (plan.Ramp()) level += ":" + std::to_string(plan.lastLevel);
    return "Quellix level " + level + " seed " + std::to_string(firstSeed) + " step " +
           std::to_string(plan.seedStep) + " frames " + std::to_string(plan.frames) + " edges " +
           std::string(EdgeModeKeyword(edges));
}

AnimationToExport AnimationFrom(const PictureToExport& snapshot, std::uint32_t frames,
                                int framesPerSecond) {
    AnimationToExport animation;
    animation.picture = snapshot.picture;
    animation.firstSeed = snapshot.table ? snapshot.table->seed : 0;
    animation.edges = snapshot.edges;
    animation.plan.frames = frames;
    animation.plan.firstLevel = animation.plan.lastLevel = snapshot.level;
    animation.plan.framesPerSecond = framesPerSecond;
    return animation;
}

}  // namespace quellix
