// A picture file opened for reading, whatever its kind: the open, the checks
// that it is a regular file, and reads at an offset through the read seam
// that resume short and interrupted reads. A file that cannot be opened or
// read is refused here in the same words for every kind, since the fault is
// the file's, not its format's.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "seams/FileRead.h"

namespace quellix {

class PictureFile {
public:
    // Opens `path` without waiting (a FIFO has no writer to wait for) and
    // takes its size; on failure Refusal() says why.
    explicit PictureFile(const std::filesystem::path& path);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    bool IsOpen() const { return m_refusal.empty(); }
    // Why the file cannot be read, in the words the user is shown.
    const std::string& Refusal() const { return m_refusal; }

    int Fd() const { return m_fd; }
    // Its length when opened, or less once a read found it shorter.
    std::uint64_t Size() const { return m_size; }

    // Reads the first bytes into `head` (as many as the file has, up to its
    // size); the count, or -1 with errno set. A file shorter than it was at
    // the open is taken at its new length.
    ssize_t ReadHead(const PreadvFunction& reader, std::span<std::uint8_t> head);

    // Fills `buffers` from `offset` on: the bytes that arrived (fewer only at
    // the end of the file), or -1 with errno set. `buffers` is used up.
    ssize_t ReadFully(const PreadvFunction& reader, std::uint64_t offset,
                      std::span<iovec> buffers) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_refusal;
};

}  // namespace quellix
