/*
 * Builds two callbacks, one wording the progress and one reading the file, and hands them with
 * `finished` to a new PictureLoad.
 */
#include "app/PictureLoad.h"

#include <cstdio>
#include <string>

#include "app/DisplayName.h"

namespace quellix {
namespace {

// Decimal megabytes to one place: 12,345,678 bytes give "12.3". The largest 64-bit count takes 16
// characters, so the buffer holds any.
std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::unique_ptr<PictureLoad> StartPictureLoad(CWnd* parent, const std::filesystem::path& path,
                                              PreadvFunction reader, PictureReadOptions limits,
                                              std::function<void(PictureRead)> finished) {
    const std::string name = DisplayName(path.filename());
    auto describe = [name](std::uint64_t done, std::uint64_t total) {
        std::string text = "Reading " + name;
        // While the total is 0 the text names the file without amounts.
        if (total > 0) text += ": " + Megabytes(done) + " of " + Megabytes(total) + " MB";
        return text;
    };
    // The thread takes copies of the path and the reader.
    auto read = [path, reader = std::move(reader),
                 limits = std::move(limits)](const WorkProgress& progress) {
        // Captures are const in this lambda, so a copy takes the load's own progress and cancel,
        // replacing any the caller set in `limits`.
        PictureReadOptions options = limits;
        options.observer.progress = progress.report;
        options.observer.cancelled = progress.cancelled;
        return ReadPictureFile(path, reader, options);
    };
    return std::make_unique<PictureLoad>(parent, "Opening " + name, std::move(describe),
                                         std::move(read), std::move(finished));
}

}  // namespace quellix
