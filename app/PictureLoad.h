// One picture file being read for Load BMP, off the UI thread, in pieces, with
// a progress window and Cancel once it has taken half a second (BackgroundWork).
// Refusal texts come back with the outcome, to be shown on the UI thread,
// since message boxes belong there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/BackgroundWork.h"
#include "image/BmpLoader.h"
#include "seams/FileRead.h"

class CWnd;

namespace quellix {

using PictureLoad = BackgroundTask<BmpRead>;

// Starts reading `path` with `reader`; `finished` runs on the UI thread once
// the read has ended, unless it was cancelled or abandoned first. The progress
// window opens over `parent`.
std::unique_ptr<PictureLoad> StartPictureLoad(CWnd* parent, const std::filesystem::path& path,
                                              PreadvFunction reader,
                                              std::function<void(BmpRead)> finished);

}  // namespace quellix
