// What the user is told when a picture file of any kind is refused for a
// reason that is the file's or the machine's, not its format's: it cannot be
// opened or read, it is empty or not a regular file, its picture is too large
// to hold, memory is short. Each kind's reader keeps the messages about its
// own format.
#pragma once

#include <string>
#include <string_view>

namespace quellix {

// Followed by the system's reason and a full stop.
inline constexpr std::string_view kCannotOpenMessage = "The file cannot be opened: ";
inline constexpr std::string_view kCannotReadMessage = "The file cannot be read: ";
inline constexpr std::string_view kEmptyFileMessage = "The file is empty.";
inline constexpr std::string_view kNotRegularFileMessage =
    "The file cannot be read: it is not a regular file.";
inline constexpr std::string_view kTooLargeMessage = "The picture is too large to load.";
inline constexpr std::string_view kOutOfMemoryMessage =
    "There is not enough memory to load the picture.";

// kCannotOpenMessage and the system's reason for `error`, with its full stop.
std::string CannotOpenMessage(int error);
// kCannotReadMessage and the system's reason for `error`, with its full stop.
std::string CannotReadMessage(int error);

}  // namespace quellix
