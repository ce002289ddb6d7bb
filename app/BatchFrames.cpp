#include "app/BatchFrames.h"

#include "app/AnimationExport.h"
#include "app/DisplayName.h"
#include "image/AnimationEncoding.h"

namespace quellix {
namespace {

std::string StillLine(const std::filesystem::path& target, const PictureToExport& frame) {
    return DisplayName(target) + ": level " + std::to_string(frame.level) + ", seed " +
           std::to_string(frame.table->seed);
}

std::string NotWritten(const std::filesystem::path& target, const std::string& reason) {
    return "cannot write " + DisplayName(target) + ": " + reason;
}

// The one frame asked for of a kind that holds no animation: its still,
// saying how it was asked for, as the animation would.
bool WriteOneFrame(const AnimationToExport& animation, const RenderJob& job,
                   const RenderOptions& options, const std::function<void(std::string)>& report) {
    const std::optional<PictureToExport> frame = animation.Frame(0);
    if (!frame) {
        report(NotWritten(job.output, kNotEnoughMemoryToRender));
        return false;
    }
    EncodeOptions encode = OptionsFor(*frame, job.format, options.quality);
    encode.description = animation.Description();
    const ExportOutcome outcome = ExportPicture(*frame, job.output, job.format, encode);
    if (!outcome.written) {
        report(NotWritten(job.output, outcome.reason));
        return false;
    }
    if (options.verbose) report(StillLine(job.output, *frame));
    return true;
}

}  // namespace

bool RenderFramesOfJob(const PictureToExport& exported, const RenderJob& job,
                       const RenderOptions& options,
                       const std::function<void(std::string line)>& report) {
    AnimationToExport animation;
    animation.picture = exported.picture;
    animation.firstSeed = exported.table ? exported.table->seed : 0;
    animation.edges = exported.edges;
    animation.plan = *options.frames;

    if (!job.frameFiles.empty() || job.output == kStandardStream) {
        // A still for each frame: its own file, or one after another.
        std::vector<std::filesystem::path> targets = job.frameFiles;
        if (targets.empty()) targets.assign(animation.plan.frames, job.output);
        const FrameStillsOutcome result = ExportFrameStills(
            animation, targets, job.format, options.quality,
            [&](const std::filesystem::path& target, const PictureToExport& frame) {
                if (options.verbose) report(StillLine(target, frame));
            });
        if (!result.outcome.written) report(NotWritten(result.failedTarget, result.outcome.reason));
        return result.outcome.written;
    }
    if (AnimationRefusal(job.format, {1, 1, true, animation.plan.frames, 0})) {
        return WriteOneFrame(animation, job, options, report);
    }
    const ExportOutcome outcome =
        ExportAnimation(animation, job.output, job.format, options.quality);
    if (!outcome.written) {
        report(NotWritten(job.output, outcome.reason));
        return false;
    }
    if (options.verbose) {
        std::string level = std::to_string(animation.plan.firstLevel);
        if (animation.plan.Ramp()) level += ":" + std::to_string(animation.plan.lastLevel);
        report(DisplayName(job.output) + ": " + std::to_string(animation.plan.frames) +
               " frames, level " + level + ", seed " + std::to_string(animation.firstSeed) +
               ", step " + std::to_string(animation.plan.seedStep));
    }
    return true;
}

}  // namespace quellix
