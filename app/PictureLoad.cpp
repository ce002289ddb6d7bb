#include "app/PictureLoad.h"

#include <cstdio>
#include <string>

#include "app/DisplayName.h"

namespace quellix {
namespace {

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::unique_ptr<PictureLoad> StartPictureLoad(CWnd* parent, const std::filesystem::path& path,
                                              PreadvFunction reader,
                                              std::function<void(BmpRead)> finished) {
    const std::string name = DisplayName(path.filename());
    auto describe = [name](std::uint64_t done, std::uint64_t total) {
        std::string text = "Reading " + name;
        if (total > 0) text += ": " + Megabytes(done) + " of " + Megabytes(total) + " MB";
        return text;
    };
    // The thread takes copies of the path and the reader.
    auto read = [path, reader = std::move(reader)](const WorkProgress& progress) {
        BmpReadObserver observer;
        observer.progress = progress.report;
        observer.cancelled = progress.cancelled;
        return ReadBmpFile(path, reader, observer);
    };
    return std::make_unique<PictureLoad>(parent, "Load BMP", std::move(describe), std::move(read),
                                         std::move(finished));
}

}  // namespace quellix
