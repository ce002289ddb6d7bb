// Writing a file so that it appears whole or not at all: the bytes go to a
// new file beside the target, which replaces the target only once every byte
// is written and flushed to the disk. A failure leaves no partial file and
// the old target untouched. The name's bytes reach the system as they are.
// Plain C++ over POSIX calls: no toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quellix {

// Hands the file's bytes, in order, to `write`; false abandons the file.
// `write` answers false once the file has refused bytes: stop then.
using FileContents =
    std::function<bool(const std::function<bool(std::span<const std::uint8_t>)>& write)>;

// What a producer's own failure is reported as (the system's reason is
// reported for everything the system refused).
inline constexpr const char* kContentsNotMade = "its contents could not be made";

// Nothing on success; otherwise why the file could not be written, in the
// system's words ("No space left on device", "Permission denied", ...).
// A replaced file keeps its permission bits and, where the user may set
// them (root), its owner and group. A symbolic link is written through: the
// file it names is replaced, the link stays. A target that exists and is
// not a regular file (a device, a pipe) is written in place.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& target,
                                               const FileContents& contents);

// Writes to an open file (standard output): short writes continued,
// interruptions retried, nothing atomic and nothing flushed to the disk.
// Nothing on success; otherwise the system's reason. Does not close `fd`.
std::optional<std::string> WriteToFileDescriptor(int fd, const FileContents& contents);

}  // namespace quellix
