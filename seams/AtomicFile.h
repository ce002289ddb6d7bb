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

inline constexpr const char* kForeignLinkRefusal =
    "it is a link that another user made in a shared folder, which is not followed";

// Nothing on success; otherwise why the file could not be written, in the
// system's words ("No space left on device", "Permission denied", ...).
// A replaced file keeps its permission bits and, where the user may set
// them (root), its owner and group. A symbolic link is written through: the
// file it names is replaced, the link stays; but in a sticky folder that
// everyone may write to (/tmp), only a link of the user's own or of the
// folder's owner is followed (kForeignLinkRefusal otherwise), as the
// kernel's protected_symlinks rule has it. A target that exists and is not a
// regular file (a device, a pipe) is written in place. Nothing of a write
// that failed or was ended by SIGINT, SIGTERM or SIGHUP is left behind; on a
// file system with unnamed files (O_TMPFILE) not even SIGKILL leaves any.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& target,
                                               const FileContents& contents);

// Writes to an open file (standard output): short writes continued,
// interruptions retried, nothing atomic and nothing flushed to the disk.
// Nothing on success; otherwise the system's reason. Does not close `fd`.
std::optional<std::string> WriteToFileDescriptor(int fd, const FileContents& contents);

}  // namespace quellix
