#include "seams/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "seams/FileWrite.h"
#include "seams/RemovedOnSignal.h"

namespace quellix {
namespace {

std::string Reason(int error) { return std::system_category().message(error); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says how that went: some file systems report a failed
    // write only here. Linux frees the descriptor even when interrupted, so
    // an interruption is not a failure and is never retried.
    int Close() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno;
        return 0;
    }

private:
    int m_fd;
};

// Gathers small pieces into large writes (encoders hand over a few bytes of
// chunk header at a time) and passes large ones straight through.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : m_fd(fd), m_write(CurrentWrite()) {
        m_buffer.reserve(kBufferBytes);
    }

    bool Put(std::span<const std::uint8_t> bytes) {
        if (m_error != 0) return false;
        if (m_buffer.size() + bytes.size() > kBufferBytes && !Flush()) return false;
        if (bytes.size() >= kBufferBytes) return WriteAll(bytes);
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        return true;
    }

    bool Flush() {
        if (m_error != 0) return false;
        const bool written = WriteAll(m_buffer);
        m_buffer.clear();
        return written;
    }

    // The system's error that stopped the writing; 0 when none did.
    int Error() const { return m_error; }

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    // Linux writes at most about 2 GiB in one call.
    static constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

    bool WriteAll(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* at = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = m_write(m_fd, at, std::min(left, kMaxWrite));
            if (written < 0) {
                if (errno == EINTR) continue;
                m_error = errno;
                return false;
            }
            // A regular file never takes nothing without an error; carrying
            // on would loop for ever.
            if (written == 0) {
                m_error = EIO;
                return false;
            }
            at += written;
            left -= static_cast<std::size_t>(written);
        }
        return true;
    }

    int m_fd;
    WriteFunction m_write;
    std::vector<std::uint8_t> m_buffer;
    int m_error = 0;
};

// Runs the producer into the writer; the reason when anything failed.
std::optional<std::string> Produce(BufferedWriter& writer, const FileContents& contents) {
    bool made = false;
    try {
        made =
            contents([&writer](std::span<const std::uint8_t> bytes) { return writer.Put(bytes); });
    } catch (const std::bad_alloc&) {
        return Reason(ENOMEM);
    }
    if (!made || !writer.Flush()) {
        if (writer.Error() != 0) return Reason(writer.Error());
        return std::string(kContentsNotMade);
    }
    return std::nullopt;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
    const OpenFunction open = CurrentOpen();
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The file `target` names: a symbolic link at the target (and each one it
// leads to) is followed where the kernel's protected_symlinks rule would
// follow it. In a sticky folder that everyone may write to (/tmp), a link
// is followed only when it is the user's own or the folder owner's: another
// user's link there would turn a write of ours into a write of whatever file
// that user chose. Folders on the way are the kernel's to resolve.
struct ResolvedTarget {
    std::filesystem::path file;
    std::string refusal;  // why the link is not followed; empty when resolved
};

ResolvedTarget Resolve(const std::filesystem::path& target) {
    std::filesystem::path at = target;
    // As many links as the kernel follows in one name.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {at, {}};
        const std::filesystem::path folder =
            at.parent_path().empty() ? std::filesystem::path(".") : at.parent_path();
        struct stat shared {};
        if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 &&
            (shared.st_mode & S_IWOTH) != 0 && link.st_uid != ::geteuid() &&
            link.st_uid != shared.st_uid) {
            return {{}, kForeignLinkRefusal};
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error) return {{}, error.message()};
        // A link to a file that does not exist yet: that file is made.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return {{}, Reason(ELOOP)};
}

// Whether an unnamed file can be given its name once whole: through
// /proc/self/fd, which linkat follows for any user.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

// A name beside `file` that is not in use yet, hidden, and no longer than a
// file name may be.
std::filesystem::path TemporaryName(const std::filesystem::path& file, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t mix = ticks ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                        (static_cast<std::uint64_t>(counter.fetch_add(1)) << 16) ^ attempt;
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += kLetters[(mix >> 33) % (sizeof kLetters - 1)];
    }
    constexpr std::size_t kMaxName = 255;
    std::string name = "." + file.filename().native();
    name.resize(std::min(name.size(), kMaxName - suffix.size()));
    return file.parent_path() / (name + suffix);
}

std::optional<std::string> WriteInPlace(const std::filesystem::path& file,
                                        const FileContents& contents) {
    FileDescriptor fd(OpenRetrying(file.c_str(), O_WRONLY | O_NOCTTY, 0));
    if (fd.Get() < 0) return Reason(errno);
    if (auto failure = WriteToFileDescriptor(fd.Get(), contents)) return failure;
    if (const int error = fd.Close()) return Reason(error);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& target,
                                               const FileContents& contents) {
    if (target.filename().empty() || target.filename() == "." || target.filename() == "..") {
        return Reason(EISDIR);
    }
    const ResolvedTarget resolved = Resolve(target);
    if (!resolved.refusal.empty()) return resolved.refusal;
    const std::filesystem::path& file = resolved.file;

    struct stat existing {};
    const bool replacing = ::stat(file.c_str(), &existing) == 0;
    if (!replacing && errno != ENOENT) return Reason(errno);
    if (replacing) {
        if (S_ISDIR(existing.st_mode)) return Reason(EISDIR);
        if (!S_ISREG(existing.st_mode)) return WriteInPlace(file, contents);
        // A file the user may not change is not replaced behind its back,
        // although the folder would allow the rename. Opening checks exactly
        // what a write would meet (permissions, a read-only mount).
        FileDescriptor probe(OpenRetrying(file.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW, 0));
        if (probe.Get() < 0) return Reason(errno);
    }

    // A new file gets what any new file gets (0666 less the umask); a
    // replacement starts private and takes the old file's bits once whole,
    // so that its bytes are never readable by more users than the old ones.
    const mode_t createMode = replacing ? 0600 : 0666;
    const std::filesystem::path folder =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();

    // Where the file system can, the bytes go to a file without a name, which
    // nothing can leave behind, not even SIGKILL: it gets its name only once
    // whole. Elsewhere a hidden file beside the target takes them, removed on
    // failure and when a signal ends the program.
    FileDescriptor fd;
    std::filesystem::path temporary;
    std::optional<RemovedOnSignal> watched;
    if (CanNameUnnamedFiles()) {
        fd.Reset(OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY, createMode));
        // EOPNOTSUPP: not on this file system; EISDIR, EINVAL: not in this kernel.
        if (fd.Get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Reason(errno);
        }
    }
    for (unsigned attempt = 0; fd.Get() < 0; ++attempt) {
        temporary = TemporaryName(file, attempt);
        // Watched before it exists: a signal between the two leaves nothing.
        watched.emplace(temporary);
        fd.Reset(
            OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, createMode));
        if (fd.Get() >= 0) break;
        const int error = errno;
        watched.reset();  // that name is another's
        if (error != EEXIST || attempt == 100) return Reason(error);
    }
    const bool unnamed = temporary.empty();

    const auto fail = [&](std::string reason) {
        fd.Close();
        if (!temporary.empty()) ::unlink(temporary.c_str());
        return std::optional<std::string>(std::move(reason));
    };

    BufferedWriter writer(fd.Get());
    if (auto failure = Produce(writer, contents)) return fail(std::move(*failure));
    if (::fdatasync(fd.Get()) != 0) return fail(Reason(errno));
    if (replacing) {
        // Only root may give a file away; for anyone else the new file is
        // their own, as it would be after any editor's save.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            (void)::fchown(fd.Get(), existing.st_uid, existing.st_gid);
        }
        // After the owner: a change of owner clears the set-id bits.
        if (::fchmod(fd.Get(), existing.st_mode & 07777) != 0) return fail(Reason(errno));
    }
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        // A new file takes its name at once; a replacement (or a file made
        // meanwhile) first a hidden one, which the rename puts in its place.
        if (!replacing &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (const int error = fd.Close()) return Reason(error);
            return std::nullopt;
        }
        if (!replacing && errno != EEXIST) return fail(Reason(errno));
        for (unsigned attempt = 0;; ++attempt) {
            temporary = TemporaryName(file, attempt);
            watched.emplace(temporary);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                break;
            }
            const int error = errno;
            watched.reset();
            if (error != EEXIST || attempt == 100) {
                temporary.clear();
                return fail(Reason(error));
            }
        }
    }
    if (const int error = fd.Close()) return fail(Reason(error));
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(Reason(errno));
    return std::nullopt;
}

std::optional<std::string> WriteToFileDescriptor(int fd, const FileContents& contents) {
    BufferedWriter writer(fd);
    return Produce(writer, contents);
}

}  // namespace quellix
