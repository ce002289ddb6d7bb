// Putting a picture on the desktop's clipboard.
#pragma once

#include "image/Picture.h"

namespace quellix {

// Replaces the clipboard's contents by `picture`; other programs can paste it
// for as long as this one runs (or a clipboard manager keeps it).
void CopyPictureToClipboard(const Picture& picture);

}  // namespace quellix
