// The words a refused WebP file gets from libwebp's status, the same for a
// still and for an animation's frames.
#pragma once

#include <webp/decode.h>

#include "image/PictureRead.h"

namespace quellix {

PictureRead WebpStatusRefusal(VP8StatusCode status);

}  // namespace quellix
