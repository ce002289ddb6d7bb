#include "app/BatchFrames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

// Frames go one to a still: a file each, or one after another.
bool WritesStills(const RenderJob& job, const RenderOptions& options) {
    return !job.frameFiles.empty() || (options.frames && job.output == kStandardStream);
}

bool MayHoldAnimation(PictureKind kind) {
    switch (kind) {
        case PictureKind::Gif:
        case PictureKind::Png:
        case PictureKind::Webp:
            return true;
        case PictureKind::Bmp:
        case PictureKind::Jpeg:
        case PictureKind::Tiff:
            return false;
    }
    return false;
}

// A kind that holds animations, or a still for each frame.
bool KeepsAnimation(const RenderJob& job, const RenderOptions& options) {
    return WritesStills(job, options) ||
           !AnimationRefusal(job.format, {1, 1, true, 2, 0}).has_value();
}

}  // namespace

std::unique_ptr<AnimationReader> AnimationOfJob(PictureKind kind, const RenderJob& job,
                                                const RenderOptions& options,
                                                const PreadvFunction& reader) {
    if (!MayHoldAnimation(kind) || !KeepsAnimation(job, options)) return nullptr;
    std::filesystem::path input = job.input;
    if (input == kStandardStream) {
        // A file as standard input is opened again from its start.
        struct stat st {};
        if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        input = "/proc/self/fd/0";
    }
    AnimationOpen open = OpenAnimationFile(input, reader);
    // One that cannot be opened as frames is the still it was read as.
    if (!open.Opened() || !open.reader->Info().IsAnimation()) return nullptr;
    return std::move(open.reader);
}

bool RenderFramesOfJob(const PictureToExport& exported, const RenderJob& job,
                       const RenderOptions& options, AnimationReader* frames,
                       const std::function<void(std::string line)>& report) {
    AnimationToExport animation;
    animation.picture = exported.picture;
    animation.firstSeed = exported.table ? exported.table->seed : 0;
    animation.edges = exported.edges;
    FrameSource source;
    if (options.frames) {
        animation.plan = *options.frames;
    } else {
        animation.plan.firstLevel = animation.plan.lastLevel = exported.level;
        animation.plan.framesPerSecond = options.framesPerSecond.value_or(kDefaultFramesPerSecond);
    }
    if (frames) {
        // Its own frames, as many as it has (the first N under --frames N),
        // each for its own time unless a pace is asked for.
        const std::uint32_t own = frames->Info().frames;
        animation.plan.frames = options.frames ? std::min(options.frames->frames, own) : own;
        if (!options.frames) animation.plan.seedStep = options.seedStep;
        source.reader = frames;
        source.ownTimes = !options.framesPerSecond;
    }

    if (WritesStills(job, options)) {
        // A still for each frame: its own file, or one after another.
        std::vector<std::filesystem::path> targets = job.frameFiles;
        if (targets.empty()) targets.assign(animation.plan.frames, job.output);
        // An animation of fewer frames than asked for has fewer files.
        targets.resize(animation.plan.frames);
        const FrameStillsOutcome result = ExportFrameStills(
            animation, targets, job.format, options.quality,
            [&](const std::filesystem::path& target, const PictureToExport& frame) {
                if (options.verbose) report(StillLine(target, frame));
            },
            source);
        if (!result.outcome.written) report(NotWritten(result.failedTarget, result.outcome.reason));
        return result.outcome.written;
    }
    if (AnimationRefusal(job.format, {1, 1, true, animation.plan.frames, 0})) {
        return WriteOneFrame(animation, job, options, report);
    }
    const ExportOutcome outcome =
        ExportAnimation(animation, job.output, job.format, options.quality, nullptr, source);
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
