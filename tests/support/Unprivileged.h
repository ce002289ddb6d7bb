// Reading files as a user without privileges, so that a file nobody may read
// is refused even when the tests run as root (as CI does).
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace quellix::test {

// Root reads files whatever their permissions. For as long as it lives, the
// thread that made it checks file access as the user "nobody" instead: the
// file-system user id belongs to the thread, and a thread started meanwhile
// inherits it, so a picture read on a thread of its own is refused too. Does
// nothing for other users, whom the permissions refuse anyway.
class ReaderWithoutPrivileges {
public:
    ReaderWithoutPrivileges() {
        if (::geteuid() != 0) return;
        ::setfsuid(kNobody);
        // setfsuid answers with the previous id: asked again, it tells whether the change took.
        m_dropped = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
    }
    ~ReaderWithoutPrivileges() {
        if (m_dropped) ::setfsuid(0);
    }
    ReaderWithoutPrivileges(const ReaderWithoutPrivileges&) = delete;
    ReaderWithoutPrivileges& operator=(const ReaderWithoutPrivileges&) = delete;

    // Whether files are now read without privileges.
    bool Unprivileged() const { return ::geteuid() != 0 || m_dropped; }

private:
    static constexpr uid_t kNobody = 65534;
    bool m_dropped = false;
};

}  // namespace quellix::test
