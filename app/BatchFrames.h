// What --frames makes of one picture of a run without a window: a run of
// seeds from the picture's pattern on, as one animated file, a file for each
// frame, or one still after another on standard output (BatchRender's hook).
#pragma once

#include <functional>
#include <string>

#include "app/StartOptions.h"
#include "document/PictureToExport.h"

namespace quellix {

// Renders the frames `options` asks for from `exported` (its picture, seed,
// level and edges) to `job`'s output. Each line there is to say (a failure;
// with --verbose, each file written) goes to `report`. False when something
// was not written.
bool RenderFramesOfJob(const PictureToExport& exported, const RenderJob& job,
                       const RenderOptions& options,
                       const std::function<void(std::string line)>& report);

}  // namespace quellix
