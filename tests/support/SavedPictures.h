// Pictures the program saves or renders to files, and what they should be:
// the displacement a seed gives, the model's picture at the picture's own
// size, files and directories as bytes and listings, and paths the system
// refuses to write.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "noise/NoisePattern.h"
#include "support/FrameReference.h"

namespace quellix::test {

// The displacement texels a picture of width x height gets at `level` when
// its table is drawn from `seed`, as a texture holds them.
inline TextureImage PatternOf(std::int32_t width, std::int32_t height, int level,
                              std::uint32_t seed) {
    std::srand(seed);
    std::vector<std::int32_t> table(RandomTableSize(width, height));
    DrawRandomTable(table);
    GradientTable gradients{};
    FillGradients(gradients);
    std::vector<std::uint8_t> rgba(NoiseTexelBytes(width, height).value_or(0));
    FillNoiseTexels(rgba, width, height, table, gradients, level);
    TextureImage texture{width, height, {}};
    texture.bgr.reserve(rgba.size() / kNoiseBytesPerTexel * 3);
    for (std::size_t i = 0; i < rgba.size(); i += kNoiseBytesPerTexel) {
        texture.bgr.insert(texture.bgr.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
    }
    return texture;
}

// A picture in memory as an image, top row first.
inline QImage ImageOf(const Picture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.Row(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    }
    return image;
}

// A picture file as Qt's own readers decode it.
inline QImage ImageFile(const std::filesystem::path& path) {
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
}

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a directory, to show that nothing was left behind.
inline std::set<std::string> Listing(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Makes a file or directory one that this process may not write, for as
// long as it lives. Permission bits do not stop root, so as root the
// file system's immutable flag stands in for them: it refuses writes,
// renames over the file and new entries in the directory, to root too.
class Unwritable {
public:
    explicit Unwritable(std::filesystem::path path) : m_path(std::move(path)) {
        if (RunningAsRoot()) {
            SetImmutable(true);
        } else {
            m_mode = std::filesystem::status(m_path).permissions();
            std::filesystem::permissions(m_path,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
        }
    }
    ~Unwritable() {
        if (RunningAsRoot()) {
            SetImmutable(false);
        } else {
            std::filesystem::permissions(m_path, m_mode);
        }
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

private:
    void SetImmutable(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) throw std::runtime_error("cannot open " + m_path.string());
        int flags = 0;
        const bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                           ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        ::close(fd);
        if (!done && on) throw std::runtime_error("cannot make " + m_path.string() + " immutable");
    }

    std::filesystem::path m_path;
    std::filesystem::perms m_mode{};
};

}  // namespace quellix::test
