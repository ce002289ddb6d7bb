// What a caller asks of a picture read, whatever the file's kind: to hear its
// progress, to be able to cancel it, and a largest side past which a picture
// is refused from its header, before its pixels are read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quellix {

// Hears from a read while it runs, on the thread that reads.
struct PictureReadObserver {
    // After each piece read: bytes done so far, and of how many.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked before each piece (and between bands of decoded rows); true ends
    // the read as cancelled, nothing kept, nothing said.
    std::function<bool()> cancelled;

    bool Cancelled() const { return cancelled && cancelled(); }
};

struct PictureReadOptions {
    PictureReadObserver observer;
    // A picture wider or taller than this is refused (0: no limit)...
    std::int32_t maxSide = 0;
    // ... with these words (the caller's, e.g. naming the driver's limit).
    std::string tooLargeMessage;

    bool PastLargestSide(std::uint64_t width, std::uint64_t height) const {
        const auto side = static_cast<std::uint64_t>(maxSide);
        return maxSide > 0 && (width > side || height > side);
    }
};

}  // namespace quellix
