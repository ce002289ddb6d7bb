// Files written whole or not at all: the system's reason for every failure
// (a full disk, a folder nobody may write to, a directory in the way), no
// partial file and the old target untouched after one, short and
// interrupted writes carried on, a replaced file's permissions and owner
// kept, names that are not UTF-8 kept byte for byte, nothing left by a
// signal that ends the program, another user's link in a shared folder not
// followed, and writes to an open descriptor such as standard output. Where
// it matters, on file systems with unnamed files and on those without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "seams/AtomicFile.h"
#include "support/BmpWriter.h"
#include "support/Mounts.h"
#include "support/Unprivileged.h"
#include "support/WriteStub.h"

namespace quellix::test {
namespace {

// Builds test contents in which a lost, repeated or moved stretch shows. The factor 31 makes
// neighbours differ but repeats every 256 bytes; adding i / 977 breaks that repeat, so byte 0 is 0
// while byte 1024 is 1 (1024 * 31 leaves 0 in the low byte, 1024 / 977 adds 1).
std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
    return bytes;
}

// Hands `bytes` over in pieces of `piece` bytes, as an encoder does.
FileContents InPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece = 1000) {
    // The vector is captured by reference, so it must outlive the returned producer. A temporary,
    // as in InPieces(Bytes(10)), is good only within the full expression that makes the call.
    return [&bytes, piece](const std::function<bool(std::span<const std::uint8_t>)>& write) {
        // An empty vector never enters the loop: write is not called at all and the producer still
        // reports success.
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what remains: 300,000 bytes in pieces of 7 end with a
            // single byte. A false from write stops the producer at once and is passed on.
            if (!write({bytes.data() + at, std::min(piece, bytes.size() - at)})) return false;
        }
        return true;
    };
}

// A file that cannot be opened reads as empty, just like one of 0 bytes, so tests that expect no
// contents also need Listing to show that the file exists.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set, because directory iteration has no fixed order. Comparing the whole listing also catches
// a temporary file left beside the target.
std::set<std::string> Listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Follows symbolic links. EXPECT is used because ASSERT can only return from a void function;
// after a failure the caller gets a zeroed structure.
struct stat Stat(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Shares no beginning with Bytes, which starts 0, 31, 62, so old and new contents cannot be
// mistaken for each other.
const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

// The two ways a file is made: unnamed until whole (this machine's file
// system), or under a hidden name beside the target, as on a file system
// that refuses O_TMPFILE (vfat, NFS) the way this stub refuses it.
enum class FileSystem { WithUnnamedFiles, WithoutUnnamedFiles };

class OpenStub {
public:
    explicit OpenStub(FileSystem kind) {
        if (kind == FileSystem::WithUnnamedFiles) return;
        m_previous = SetOpenTarget([](const char* path, int flags, mode_t mode) {
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return ::open(path, flags, mode);
        });
        m_replaced = true;
    }
    ~OpenStub() {
        if (m_replaced) SetOpenTarget(std::move(m_previous));
    }
    OpenStub(const OpenStub&) = delete;
    OpenStub& operator=(const OpenStub&) = delete;

private:
    OpenFunction m_previous;
    bool m_replaced = false;
};

const char* NameOf(FileSystem kind) {
    return kind == FileSystem::WithUnnamedFiles ? "with unnamed files" : "without unnamed files";
}
constexpr FileSystem kFileSystems[] = {FileSystem::WithUnnamedFiles,
                                       FileSystem::WithoutUnnamedFiles};

TEST(AtomicFile, WritesTheWholeFileAndLeavesNothingElse) {
    for (const FileSystem kind : kFileSystems) {
        const OpenStub fileSystem(kind);
        const TempDir dir;
        // Pieces smaller and larger than the writer's buffer, and none at
        // all; a new file, then the same one replaced.
        for (std::size_t size :
             {std::size_t{0}, std::size_t{1}, std::size_t{300'000}, std::size_t{3'000'000}}) {
            for (std::size_t piece : {std::size_t{7}, std::size_t{1'000'000}}) {
                SCOPED_TRACE(std::string(NameOf(kind)) + ": " + std::to_string(size) +
                             " bytes in pieces of " + std::to_string(piece));
                const auto target = dir.path() / "out.bin";
                const std::vector<std::uint8_t> bytes = Bytes(size);
                EXPECT_EQ(WriteFileAtomically(target, InPieces(bytes, piece)), std::nullopt);
                EXPECT_EQ(ReadAll(target), bytes);
                EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"out.bin"});
            }
        }
    }
}

// Ctrl-C, a kill or a closed terminal during a save leaves nothing behind
// and ends the process as the signal would; where files are unnamed until
// whole, there is never anything to leave, even for SIGKILL.
TEST(AtomicFile, ASignalThatEndsTheProgramMidWriteLeavesNothing) {
    for (const FileSystem kind : kFileSystems) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            const bool unnamed = kind == FileSystem::WithUnnamedFiles;
            // SIGKILL cannot be caught: only an unnamed file survives it unseen.
            if (signal == SIGKILL && !unnamed) continue;
            SCOPED_TRACE(std::string(NameOf(kind)) + ", " + ::strsignal(signal));
            const TempDir dir;
            int started[2];
            ASSERT_EQ(::pipe(started), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(started[0]);
                const OpenStub fileSystem(kind);
                // The first bytes reach the disk; then the disk stalls for good.
                const WriteStub stalled([&, once = true](int fd, const void* data,
                                                         std::size_t count) mutable -> ssize_t {
                    if (!once) {
                        for (;;) ::pause();
                    }
                    once = false;
                    const ssize_t written = ::write(fd, data, count);
                    (void)!::write(started[1], "w", 1);
                    return written;
                });
                const std::vector<std::uint8_t> bytes = Bytes(2'000'000);
                (void)WriteFileAtomically(dir.path() / "out.bin", InPieces(bytes, 300'000));
                ::_exit(0);
            }
            ::close(started[1]);
            char byte = 0;
            ASSERT_EQ(::read(started[0], &byte, 1), 1);
            ::close(started[0]);
            // What a signal could leave: nothing, or the hidden file being written.
            const std::set<std::string> during = Listing(dir.path());
            EXPECT_EQ(during.size(), unnamed ? 0u : 1u);
            if (!during.empty()) {
                EXPECT_EQ(during.begin()->rfind(".out.bin.", 0), 0u);
            }
            ASSERT_EQ(::kill(child, signal), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_TRUE(Listing(dir.path()).empty());
        }
    }
}

TEST(AtomicFile, ShortAndInterruptedWritesAreCarriedOn) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = Bytes(5000);
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "short");
        const WriteStub slow(OneByteAtATime(interrupted));
        const auto target = dir.path() / "slow.bin";
        EXPECT_EQ(WriteFileAtomically(target, InPieces(bytes)), std::nullopt);
        EXPECT_EQ(ReadAll(target), bytes);
    }
}

TEST(AtomicFile, AFailedWriteGivesTheSystemsReasonAndLeavesTheOldFileAlone) {
    for (const FileSystem kind : kFileSystems) {
        SCOPED_TRACE(NameOf(kind));
        const OpenStub fileSystem(kind);
        const TempDir dir;
        const std::vector<std::uint8_t> bytes = Bytes(600'000);
        struct Case {
            const char* name;
            std::size_t room;
            int error;
            const char* reason;
        };
        const Case cases[] = {
            {"full at once", 0, ENOSPC, "No space left on device"},
            {"full after a byte", 1, ENOSPC, "No space left on device"},
            {"full past the buffer", 300'000, ENOSPC, "No space left on device"},
            {"full at the last byte", 599'999, ENOSPC, "No space left on device"},
            {"over quota", 1000, EDQUOT, "Disk quota exceeded"},
            {"broken disk", 1000, EIO, "Input/output error"},
        };
        const auto target = dir.Write("old.bin", kOld);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const WriteStub failing(FailingAfter(c.room, c.error));
            EXPECT_EQ(WriteFileAtomically(target, InPieces(bytes)), c.reason);
            EXPECT_EQ(ReadAll(target), kOld);
            EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"old.bin"});
        }
        // The producer's own failure: nothing written, nothing left.
        const auto refused = [](const std::function<bool(std::span<const std::uint8_t>)>& write) {
            const std::uint8_t some[] = {1, 2, 3};
            return write(some) && false;
        };
        EXPECT_EQ(WriteFileAtomically(target, refused), kContentsNotMade);
        EXPECT_EQ(ReadAll(target), kOld);
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"old.bin"});
    }
}

TEST(AtomicFile, ARealDiskThatFillsUpSaysSoAndKeepsNothing) {
    // A tmpfs of 64 KiB, mounted in a mount namespace of a child process so
    // that nobody else sees it; unprivileged runs map themselves to root in
    // a user namespace first.
    const TempDir dir;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child alone changes namespaces, so the parent's view of the mounts stays as it was. The
    // pipe brings back the one line the child has to say.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // Never returns, so a "skip" answer also ends the set-up. _exit leaves without running
        // destructors; otherwise the child would remove the parent's TempDir and carry on with the
        // other tests.
        const auto answer = [&](const std::string& text) {
            (void)!::write(pipeFds[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            // Both ids are read before unshare: in a new user namespace without a map they would
            // come back as the overflow id.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) answer("skip: no mount namespace");
            // The kernel wants setgroups denied before an unprivileged process may write gid_map.
            // Each temporary stream is closed at the end of its statement, so the writes arrive in
            // this order.
            std::ofstream("/proc/self/setgroups") << "deny";
            // Reads as: id 0 inside is `uid` outside, for a range of one id.
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Only the mount that holds the folder is made private: in a chroot
        // "/" is no mount point.
        const std::string holder = MountHolding(dir.path());
        // The order matters: the holding mount must be private before the tmpfs goes on top, or
        // the new mount could spread to other namespaces.
        if (holder.empty() || ::mount("none", holder.c_str(), nullptr, MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            answer("skip: tmpfs cannot be mounted here");
        }
        // About fifteen times the 65,536 bytes that the tmpfs holds.
        const std::vector<std::uint8_t> bytes = Bytes(1'000'000);
        const auto reason = WriteFileAtomically(dir.path() / "big.bin", InPieces(bytes));
        const bool empty = std::filesystem::is_empty(dir.path());
        // A leftover file lengthens the answer, so the parent's single comparison checks both the
        // reason and the empty folder.
        answer(reason.value_or("written") + (empty ? "" : ", something left"));
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[256];
    // read gives 0 only once no write end is open, which is why the parent closes its own copy
    // first; the child's goes when it exits.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that died without answering leaves an empty text, which is not skipped but fails the
    // comparison below.
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said, "No space left on device");
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissions) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = Bytes(100);
    for (mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0755}, mode_t{0600}, mode_t{0604}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const auto target = dir.Write("kept.bin", kOld);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        EXPECT_EQ(WriteFileAtomically(target, InPieces(bytes)), std::nullopt);
        EXPECT_EQ(ReadAll(target), bytes);
        EXPECT_EQ(Stat(target).st_mode & 07777, mode);
    }
}

TEST(AtomicFile, AReplacedFileOfAnotherUserKeepsItsOwnerWhereTheUserMayGiveFilesAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file that another user owns";
    const TempDir dir;
    const auto target = dir.Write("owned.bin", kOld);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(WriteFileAtomically(target, InPieces(Bytes(100))), std::nullopt);
    EXPECT_EQ(ReadAll(target), Bytes(100));
    EXPECT_EQ(Stat(target).st_uid, 65534u);
    EXPECT_EQ(Stat(target).st_gid, 65534u);
    EXPECT_EQ(Stat(target).st_mode & 07777, 0640u);
}

// In a sticky folder everyone may write to (/tmp), a link is followed only
// when it is the user's or the folder owner's: another user's link there
// would aim a write of ours at any file, as the kernel's protected_symlinks
// rule knows. Anywhere else, and for those two owners, links are followed.
TEST(AtomicFile, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a link that another user owns";
    }
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared sticky folder", 01777, 0, kNobody, false},
        {"the user's own link there", 01777, 0, 0, true},
        {"the folder owner's link there", 01777, kNobody, kNobody, true},
        {"another user's link in a folder that is not sticky", 0777, 0, kNobody, true},
        {"another user's link in a sticky folder only its owner writes", 01755, 0, kNobody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto secret = dir.Write("secret.bin", kOld);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const auto shared = dir.path() / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const auto link = shared / "out.png";
        std::filesystem::create_symlink(secret, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
        const auto result = WriteFileAtomically(link, InPieces(Bytes(10)));
        if (c.followed) {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(ReadAll(secret), Bytes(10));
        } else {
            EXPECT_EQ(result, kForeignLinkRefusal);
            EXPECT_EQ(ReadAll(secret), kOld);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(Listing(shared), std::set<std::string>{"out.png"});
    }
}

TEST(AtomicFile, ANewFileGetsTheUmasksPermissions) {
    const TempDir dir;
    const mode_t previous = ::umask(027);
    // The umask belongs to the whole process, so the result is kept and the old mask restored
    // before anything is checked.
    const auto result = WriteFileAtomically(dir.path() / "new.bin", InPieces(Bytes(10)));
    ::umask(previous);
    EXPECT_EQ(result, std::nullopt);
    // 0666 without the bits of 027 leaves 0640.
    EXPECT_EQ(Stat(dir.path() / "new.bin").st_mode & 07777, 0640u);
}

TEST(AtomicFile, ANameThatIsNotUtf8ReachesTheDiskByteForByte) {
    const TempDir dir;
    const std::string name = "caf\xE9-\xFF\xFE.png";  // Latin-1 bytes, not UTF-8
    EXPECT_EQ(WriteFileAtomically(dir.path() / name, InPieces(Bytes(10))), std::nullopt);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{name});
    EXPECT_EQ(ReadAll(dir.path() / name), Bytes(10));
}

TEST(AtomicFile, ALinkIsWrittenThroughAndStaysALink) {
    const TempDir dir;
    const auto real = dir.Write("real.bin", kOld);
    const auto link = dir.path() / "link.bin";
    // The link's target is relative, so it is resolved from the link's own folder and not from the
    // working directory.
    std::filesystem::create_symlink("real.bin", link);
    EXPECT_EQ(WriteFileAtomically(link, InPieces(Bytes(10))), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(real), Bytes(10));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"link.bin", "real.bin"}));
}

TEST(AtomicFile, WhatCannotBeWrittenIsRefusedWithTheSystemsReason) {
    const TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(dir.Write("plain.txt", kOld), std::filesystem::perms(0444));
    std::filesystem::create_directory(dir.path() / "folder.png");
    std::filesystem::create_directory(dir.path() / "locked");
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms(0555));
    const ReaderWithoutPrivileges unprivileged;  // root writes anywhere otherwise
    ASSERT_TRUE(unprivileged.Unprivileged());
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {dir.path() / "missing" / "a.png", "No such file or directory"},
        {dir.path() / "plain.txt" / "a.png", "Not a directory"},
        {dir.path() / "folder.png", "Is a directory"},
        {dir.path() / "locked" / "a.png", "Permission denied"},
        // Not to be changed, although the folder would allow a rename over it.
        {dir.path() / "plain.txt", "Permission denied"},
    };
    for (const FileSystem kind : kFileSystems) {
        const OpenStub fileSystem(kind);
        for (const auto& [target, reason] : cases) {
            SCOPED_TRACE(std::string(NameOf(kind)) + ": " + target.string());
            EXPECT_EQ(WriteFileAtomically(target, InPieces(Bytes(10))), reason);
        }
    }
    EXPECT_EQ(ReadAll(dir.path() / "plain.txt"), kOld);
}

TEST(FileDescriptorWrite, CarriesOnShortWritesAndGivesTheSystemsReason) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = Bytes(400'000);
    {
        const int fd = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const WriteStub slow(OneByteAtATime(true));
        // The shortened copy is a temporary that lives until this call is over, as InPieces
        // requires.
        EXPECT_EQ(WriteToFileDescriptor(
                      fd, InPieces(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3000))),
                  std::nullopt);
        ::close(fd);
        EXPECT_EQ(ReadAll(dir.path() / "out"),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3000));
    }
    {
        // A reader that went away: the pipe is broken.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        struct sigaction ignore {
        }, previous{};
        // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
        // Only when it is ignored does the write return the error tested here.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
        EXPECT_EQ(WriteToFileDescriptor(fds[1], InPieces(bytes)), "Broken pipe");
        ::sigaction(SIGPIPE, &previous, nullptr);
        ::close(fds[1]);
    }
    {
        const WriteStub full(FailingAfter(10));
        const int fd = ::open((dir.path() / "full").c_str(), O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(WriteToFileDescriptor(fd, InPieces(bytes)), "No space left on device");
        ::close(fd);
    }
}

}  // namespace
}  // namespace quellix::test
