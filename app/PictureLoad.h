// One picture file being read for Load BMP, off the UI thread, in pieces, with
// a progress window and Cancel once it has taken half a second (BackgroundWork).
// Refusal texts come back with the outcome, to be shown on the UI thread,
// since message boxes belong there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/BackgroundWork.h"
#include "image/PictureReader.h"
#include "seams/FileRead.h"

class CWnd;

namespace quellix {

using PictureLoad = BackgroundTask<PictureRead>;

// Starts reading `path` with `reader`, a picture of any kind read here, under
// `limits` (the largest side and what its refusal says; the progress and
// cancel are the load's own); `finished` runs on the UI thread once the read
// has ended, unless it was cancelled or abandoned first. The progress window
// opens over `parent`, titled "Opening NAME".
std::unique_ptr<PictureLoad> StartPictureLoad(CWnd* parent, const std::filesystem::path& path,
                                              PreadvFunction reader, PictureReadOptions limits,
                                              std::function<void(PictureRead)> finished);

}  // namespace quellix
