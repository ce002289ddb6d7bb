// A run of patterns as it leaves the program: one animated file (PNG, WebP,
// GIF) from --output --frames and Save Animation..., or a still for each frame
// (--output-dir --frames: a file each; --output - --frames: one after another
// on standard output). Every frame is rendered from the one decoded picture,
// or from the frame an animation file is read as, and handed to the encoder
// as it is made, row band by row band, so that memory holds the picture, the
// encoder's own state and no frame kept whole; a frame is byte for byte the
// still its seed and level give of its picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/BackgroundWork.h"
#include "app/PictureExport.h"
#include "document/AnimationToExport.h"
#include "image/AnimationReader.h"
#include "image/PictureEncoding.h"

namespace quellix {

// How long frame `frame` is shown at `framesPerSecond`: 1000 / F ms, rounded
// so that the times add up to the pace (frame k ends at 1000 (k + 1) / F ms,
// rounded to the nearest unit, halves up). A GIF's unit is the hundredth of
// a second (at 30 a second: 30, 40, 30 ms, ...), and none is shorter than 2
// hundredths, which players stretch to 10: above 50 a second a GIF plays at 50.
std::uint32_t FrameMilliseconds(PictureFormat format, int framesPerSecond, std::uint32_t frame);

// Where each frame's picture comes from: the animation's one picture, or
// the frames of an animation file, in order, each shown for the time the
// file gives it (`ownTimes`) or at the plan's pace. Its canvas is the
// animation's picture's size; it must have at least the plan's frames.
struct FrameSource {
    AnimationReader* reader = nullptr;
    bool ownTimes = true;
    // The loop count the file holds; none: plays once.
    std::optional<std::uint32_t> Loops() const {
        return reader ? reader->Info().loops : std::optional<std::uint32_t>(0);
    }
};

// Renders every frame of `animation` into one file of `format` at `target`
// (kStandardStream: standard output, as it is), written whole or not at
// all. The file says Description() of itself, carries the picture's colour
// profile, and is lossless or at `quality` as a still of the picture would
// be. `progress`, when given, hears the rows made over all the frames and
// may cancel: then nothing is left behind.
ExportOutcome ExportAnimation(const AnimationToExport& animation,
                              const std::filesystem::path& target, PictureFormat format,
                              std::optional<int> quality, const WorkProgress* progress = nullptr,
                              const FrameSource& source = {});

// Each frame as the still it is, with its own seed and level in its
// description: frame k to targets[k] (kStandardStream: appended to standard
// output). Stops at the first frame not written; `written` hears of each one
// written.
struct FrameStillsOutcome {
    ExportOutcome outcome;
    std::filesystem::path failedTarget;  // the frame's file that was not written
};
FrameStillsOutcome ExportFrameStills(
    const AnimationToExport& animation, const std::vector<std::filesystem::path>& targets,
    PictureFormat format, std::optional<int> quality,
    const std::function<void(const std::filesystem::path& target, const PictureToExport& frame)>&
        written = {},
    const FrameSource& source = {});

// DIR/NAME-0001.EXT to DIR/NAME-NNNN.EXT: the frame's number from 1, in as
// many digits as `frames` needs, at least 4, so that the names sort in order.
std::vector<std::filesystem::path> FrameFileNames(const std::filesystem::path& directory,
                                                  const std::filesystem::path& stem,
                                                  std::uint32_t frames, PictureFormat format);

// "<picture>-level<level>-seed<seed>-frames<N><extension>": what the
// animation's save chooser proposes.
std::string ProposedAnimationFileName(std::string_view pictureName, int level, std::uint32_t seed,
                                      std::uint32_t frames, PictureFormat format);

}  // namespace quellix
