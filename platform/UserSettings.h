// What the program keeps from one run to the next: a few values under names,
// in the user's config folder ($XDG_CONFIG_HOME/quellix/quellix.conf, by
// default ~/.config/quellix/quellix.conf).
//
// A value is bytes (a folder's name is bytes, and is kept as they are). A
// folder or file that cannot be read or written is no error worth telling:
// a value that cannot be read is none, one that cannot be kept is lost.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quellix {

// The value kept under `key` ("Group/Name"); empty when there is none.
std::string ReadSetting(std::string_view key);
void WriteSetting(std::string_view key, std::string_view value);

// The file the values are kept in.
std::filesystem::path SettingsFile();

}  // namespace quellix
