// Writing a file so that it appears whole or not at all: the bytes go to a
// new file beside the target, which replaces the target only once every byte
// is written. A failure leaves no partial file and the old target untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quellix {

// Hands the file's bytes, in order, to `write`; false abandons the file.
using FileContents =
    std::function<bool(const std::function<bool(std::span<const std::uint8_t>)>& write)>;

// Nothing on success; otherwise why the file could not be written, as the
// system tells it.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& target,
                                               const FileContents& contents);

}  // namespace quellix
