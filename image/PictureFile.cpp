/*
 * Opens a file once, accepts it only if it is regular, and reads from that same descriptor at
 * given offsets. The constructor does not throw for a refused file but leaves words in m_refusal,
 * which IsOpen goes by, so callers check that before reading.
 */
#include "image/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "image/PictureMessages.h"

namespace quellix {

PictureFile::PictureFile(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing
    // for the regular files that are read.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_refusal = CannotOpenMessage(errno);
        return;
    }
    struct stat status {};
    // Asks the descriptor, not the path, so the file checked is the one that will be read even if
    // the name has since changed hands.
    if (::fstat(m_fd, &status) != 0) {
        m_refusal = CannotReadMessage(errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        m_refusal = std::string(kNotRegularFileMessage);
        return;
    }
    m_size = static_cast<std::uint64_t>(status.st_size);
}

PictureFile::~PictureFile() {
    // A file refused after the open still holds its descriptor, so this goes by m_fd and not by
    // IsOpen.
    if (m_fd >= 0) ::close(m_fd);
}

ssize_t PictureFile::ReadHead(const PreadvFunction& reader, std::span<std::uint8_t> head) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(m_size, head.size()));
    iovec buffer{head.data(), wanted};
    const ssize_t got = ReadFully(reader, 0, std::span(&buffer, 1));
    // ReadFully resumes short reads, so a count below `wanted` means the end of the file.
    if (got >= 0 && static_cast<std::size_t>(got) < wanted) {
        m_size = static_cast<std::uint64_t>(got);  // the file shrank since the open
    }
    return got;
}

ssize_t PictureFile::ReadFully(const PreadvFunction& reader, std::uint64_t offset,
                               std::span<iovec> buffers) const {
    std::size_t done = 0;
    while (!buffers.empty()) {
        const ssize_t n =
            reader(m_fd, buffers.data(), static_cast<int>(buffers.size()), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes read before the error are not reported.
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        // Skip what was filled, resuming inside a buffer filled in part.
        for (std::size_t left = static_cast<std::size_t>(n); left > 0 && !buffers.empty();) {
            // If 120 bytes arrive for buffers of 100 and 50, the first is dropped and the second
            // moves on by 20 with 30 left; the next read starts at `offset` + 120.
            iovec& first = buffers.front();
            const std::size_t used = std::min(left, first.iov_len);
            first.iov_base = static_cast<std::uint8_t*>(first.iov_base) + used;
            first.iov_len -= used;
            left -= used;
            if (first.iov_len == 0) buffers = buffers.subspan(1);
        }
        while (!buffers.empty() && buffers.front().iov_len == 0) buffers = buffers.subspan(1);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace quellix
