// A file's name as the user is shown it, on the terminal or in a box: always
// one line. A name is bytes; one that is not printable text (control
// characters such as a newline or escape, bytes that are not UTF-8) is shown
// in single quotes with those characters escaped, the way coreutils quote
// names: 'new\nline.bmp', 'caf\351.bmp'. Other names are shown as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quellix {

std::string DisplayName(const std::filesystem::path& name);
// The same, always in single quotes (a quote or backslash in it escaped), as
// usage errors quote what they are about: 'a/x.bmp'.
std::string QuotedName(const std::filesystem::path& name);

// What a drop of several files says: the first is opened, the rest are not,
// named (at most five of them, then how many more).
std::string OnlyTheFirstDroppedFile(const std::vector<std::filesystem::path>& files);

// `message` about `file`, naming it: "NAME: message". The texts that are
// fixed in their own words (such as "Onlys supports 24 bit BMPs") stay as
// they are.
std::string AboutFile(const std::filesystem::path& file, std::string_view message);

}  // namespace quellix
