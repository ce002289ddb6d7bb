// The displaced picture as a file, the same for "Save Picture As..." and for
// rendering without a window: the format by the file's name, written whole or
// not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "image/Picture.h"

namespace quellix {

// The kind the name's extension asks for (PictureFormatOfName), else a PNG. Nothing on
// success; otherwise why the file could not be written. A failed save leaves
// no partial file and an existing file as it was.
std::optional<std::string> SavePicture(const Picture& picture, const std::filesystem::path& target);

// "<picture>-level<level>-seed<seed>.png": what the save chooser proposes.
std::string ProposedPictureFileName(std::string_view pictureName, int level, std::uint32_t seed);

}  // namespace quellix
