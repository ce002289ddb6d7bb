// What --frames makes of one picture of a run without a window: a run of
// seeds from the picture's pattern on, as one animated file, a file for each
// frame, or one still after another on standard output; and what an
// animated GIF, PNG or WebP becomes: the same, each of its frames displaced
// by a seed of its own (BatchRender's hooks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/StartOptions.h"
#include "document/PictureToExport.h"
#include "image/AnimationReader.h"
#include "seams/FileRead.h"

namespace quellix {

// The frames of `job`'s input, opened to be read, when it is an animation
// (more than one frame) and its output keeps one: a kind that holds
// animations, or a still for each frame (--frames). Null otherwise: it is
// written as the still it was read as (its first frame). Standard input is
// read again when it is a file; a pipe's bytes are gone once read.
// `kind` is the kind its first picture was read as.
std::unique_ptr<AnimationReader> AnimationOfJob(PictureKind kind, const RenderJob& job,
                                                const RenderOptions& options,
                                                const PreadvFunction& reader);

// Renders the frames `options` asks for from `exported` (its picture, seed,
// level and edges) to `job`'s output; with `animation`, its frames in the
// picture's place (the first N of them under --frames N, each for its own
// time unless --fps is given). Each line there is to say (a failure; with
// --verbose, each file written) goes to `report`. False when something was
// not written.
bool RenderFramesOfJob(const PictureToExport& exported, const RenderJob& job,
                       const RenderOptions& options, AnimationReader* animation,
                       const std::function<void(std::string line)>& report);

}  // namespace quellix
