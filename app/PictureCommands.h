// The window menu's commands on the displaced picture, and what they tell the user.
#pragma once

namespace quellix::picture_commands {

// Menu texts: the access key after "&", the shortcut after the tab.
inline constexpr char kSaveItem[] = "&Save Picture As...\tCtrl+S";
inline constexpr char kCopyItem[] = "Co&py Picture\tCtrl+C";
inline constexpr char kNewPatternItem[] = "&New Pattern\tF5";

inline constexpr char kSaveShortcut[] = "Ctrl+S";
inline constexpr char kCopyShortcut[] = "Ctrl+C";
inline constexpr char kNewPatternShortcut[] = "F5";
// The usual key for the window menu on keyboards without a Menu key.
inline constexpr char kWindowMenuShortcut[] = "Shift+F10";

// The save chooser's filters; the first is the default.
inline constexpr char kSaveFilter[] = "PNG picture (*.png);;BMP picture (*.bmp)";
// The name the built-in picture's files are proposed under.
inline constexpr char kBuiltInPictureName[] = "landscape";

inline constexpr char kNotDrawn[] = "The picture could not be drawn at its own size.";
// Followed by the file's path, ": " and the system's reason.
inline constexpr char kNotSaved[] = "The picture could not be saved as ";

}  // namespace quellix::picture_commands
