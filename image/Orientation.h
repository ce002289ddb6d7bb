// Turning a picture upright by its orientation, the values EXIF and TIFF give
// (1 to 8): 1 as stored; 2 mirrored; 3 turned half round; 4 upside down; 5
// the rows are the columns (transposed); 6 turned a quarter clockwise; 7
// transposed the other way; 8 turned a quarter anticlockwise. Values the file
// cannot mean (0, 9 and on) are taken as 1.
#pragma once

#include "image/Picture.h"

namespace quellix {

// Reorients a decoded Rgba32 picture in place (2, 3, 4) or into a buffer of
// its own (5 to 8, whose width and height swap). False when that buffer
// cannot be had; the picture is then as it was.
bool ApplyOrientation(Picture& picture, int orientation);

// Whether the value calls for any work at all.
constexpr bool TurnsThePicture(int orientation) { return orientation >= 2 && orientation <= 8; }

}  // namespace quellix
