// The least reading a file costs: open, size, allocate, read everything, close.
// What the readers' benchmarks compare against.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quellix::bench {

inline std::unique_ptr<std::uint8_t[]> PlainRead(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    std::unique_ptr<std::uint8_t[]> bytes;
    if (::fstat(fd, &status) == 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        bytes.reset(new std::uint8_t[size]);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, bytes.get() + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace quellix::bench
