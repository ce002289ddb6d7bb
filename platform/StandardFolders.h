// The folders the desktop keeps for the user's files.
#pragma once

#include <filesystem>

namespace quellix {

// The user's pictures folder (XDG_PICTURES_DIR, else ~/Pictures), or the home
// folder when there is none.
std::filesystem::path PicturesFolder();

}  // namespace quellix
