// Where a test may mount a small file system of its own: the mount that
// holds a folder, as this process sees its mounts.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quellix::test {

// The mount point that holds `path`, as /proc/self/mountinfo lists it (the
// longest one that is a leading part of the path), or "" when none is seen.
inline std::string MountHolding(const std::filesystem::path& path) {
    const std::string target = std::filesystem::weakly_canonical(path).string();
    std::ifstream mounts("/proc/self/mountinfo");
    std::string best;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        // Spaces and tabs in a mount point are written as octal escapes.
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        const bool holds =
            decoded == "/" || target == decoded || target.rfind(decoded + "/", 0) == 0;
        if (holds && decoded.size() > best.size()) best = decoded;
    }
    return best;
}

}  // namespace quellix::test
