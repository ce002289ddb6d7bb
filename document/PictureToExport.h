// What a command renders (Save, Copy, --output), taken from the document
// when it starts: later changes in the window (a new picture, level or
// pattern) do not reach it. Shares the picture and table, copies nothing.
#pragma once

#include <memory>
#include <string>

#include "displace/EdgeMode.h"
#include "image/Picture.h"
#include "noise/RandomTable.h"

namespace quellix {

struct PictureToExport {
    std::shared_ptr<const Picture> picture;
    std::shared_ptr<const RandomTable> table;
    int level = 0;
    EdgeMode edges = EdgeMode::kClamp;

    bool Valid() const { return picture && table; }
    // "Quellix level L seed S edges E" (E: clamp or wrap): what the file's
    // own metadata says of it.
    std::string Description() const;
};

}  // namespace quellix
