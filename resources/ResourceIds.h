// The numbers and types of the data carried inside the program. Each resource
// is embedded under the alias "<type>/<number>" (resources/CMakeLists.txt
// lists the files with the same numbers).
#pragma once

#include <string_view>

namespace quellix {

// Kinds of embedded data.
inline constexpr std::string_view kBitmapResource =
    "BITMAP";  // a picture without its 14-byte file header
inline constexpr std::string_view kIconResource = "ICON";      // SVG artwork
inline constexpr std::string_view kStringResource = "STRING";  // UTF-8 text
inline constexpr std::string_view kDataResource = "IDR_DATA";  // raw bytes

}  // namespace quellix

inline constexpr int IDS_ABOUTBOX = 101;       // STRING: the window menu's About entry
inline constexpr int IDR_MAINFRAME = 128;      // ICON: the program's icon
inline constexpr int IDR_SHADER = 129;         // IDR_DATA: the fragment shader's text
inline constexpr int IDB_DEFAULT_IMAGE = 130;  // BITMAP: the built-in picture
