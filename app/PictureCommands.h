// The window menu's commands on the displaced picture, and what they tell the user.
#pragma once

#include <cstdint>
#include <string>

#include "image/Picture.h"
#include "image/PictureEncoding.h"

namespace quellix::picture_commands {

// Menu texts: the access key after "&", the shortcut after the tab.
inline constexpr char kSaveItem[] = "&Save Picture As...\tCtrl+S";
inline constexpr char kCopyItem[] = "Co&py Picture\tCtrl+C";
inline constexpr char kNewPatternItem[] = "&New Pattern\tF5";
inline constexpr char kPreviousPatternItem[] = "P&revious Pattern\tShift+F5";
inline constexpr char kPatternSeedItem[] = "Pattern S&eed...";
// A toggle: lookups past an edge take the opposite edge's pixels, for
// pictures that tile.
inline constexpr char kWrapEdgesItem[] = "&Wrap Around Edges";

inline constexpr char kSaveShortcut[] = "Ctrl+S";
inline constexpr char kCopyShortcut[] = "Ctrl+C";
inline constexpr char kNewPatternShortcut[] = "F5";
inline constexpr char kPreviousPatternShortcut[] = "Shift+F5";
// Held down, the view shows the picture without its displacement.
inline constexpr char kUndisplacedKey[] = "\\";
// The usual key for the window menu on keyboards without a Menu key.
inline constexpr char kWindowMenuShortcut[] = "Shift+F10";

// The save chooser's filters, one for each kind written, in the order of
// kSaveFilterFormats.
inline constexpr char kSaveFilter[] =
    "PNG picture (*.png);;JPEG picture (*.jpg *.jpeg);;WebP picture (*.webp);;"
    "TIFF picture (*.tif *.tiff);;BMP picture (*.bmp);;GIF picture (*.gif)";
inline constexpr PictureFormat kSaveFilterFormats[] = {PictureFormat::Png,  PictureFormat::Jpeg,
                                                       PictureFormat::Webp, PictureFormat::Tiff,
                                                       PictureFormat::Bmp,  PictureFormat::Gif};

// The kind a picture read from a file of `kind` is written as by default.
PictureFormat FormatOfKind(PictureKind kind);
// The save chooser's filter (from 1) of `format`, and the format of a filter.
int FilterIndexOf(PictureFormat format);
PictureFormat FormatOfFilter(int index);
// A progress window's text: "`what`: N%".
std::string Describe(const std::string& what, std::uint64_t done, std::uint64_t total);

// The dialog Pattern Seed... opens.
inline constexpr char kPatternSeedTitle[] = "Pattern Seed";
inline constexpr char kPatternSeedPrompt[] = "Seed of the pattern (0 to 4294967295):";

inline constexpr char kNotDrawn[] = "The picture could not be drawn at its own size.";
// Followed by the file's path, ": " and the system's reason.
inline constexpr char kNotSaved[] = "The picture could not be saved as ";

}  // namespace quellix::picture_commands
