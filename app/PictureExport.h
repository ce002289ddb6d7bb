// The displaced picture as it leaves the program: a file (Save Picture As...,
// --output, --output-dir) or the clipboard. One way for all of them: the
// picture's rows read as they are wanted (or, already in memory, read in
// place), rendered on the CPU with the view's arithmetic (displace/) band by
// band on the process's workers straight into the encoder, and written whole
// or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/BackgroundWork.h"
#include "document/PictureToExport.h"
#include "image/Picture.h"
#include "image/PictureEncoding.h"
#include "image/RowWindow.h"

namespace quellix {

// How a file of `format` is written from `exported`: the picture's own colour
// profile and the description; JPEG and lossy WebP at `quality`; WebP
// lossless for a picture that lost no detail, unless a quality was asked for.
EncodeOptions OptionsFor(const PictureToExport& exported, PictureFormat format,
                         std::optional<int> quality);
// The same for a picture whose rows are still to be read, by its header.
EncodeOptions OptionsFor(const PictureToExport& exported, const PictureHeader& picture,
                         PictureFormat format, std::optional<int> quality);

inline constexpr char kNotEnoughMemoryToRender[] =
    "there is not enough memory to render and write the picture";

struct ExportOutcome {
    bool written = false;
    bool cancelled = false;
    // The picture's own file failed part way (a read error, a damaged row):
    // `reason` is its refusal, in the words a refused file gets.
    bool unreadable = false;
    std::string reason;  // why it was not written, in the system's words where it has them
};

// Renders the picture whose rows `source` holds, with `exported`'s pattern
// and level (not its picture), and writes it to `target` (kStandardStream:
// standard output, as it is) as `format`, the rows read while the file is
// written. `progress`, when given, hears rows rendered and may cancel: then
// nothing is left behind, as after any failure.
ExportOutcome ExportRows(RowWindow& source, const PictureToExport& exported,
                         const std::filesystem::path& target, PictureFormat format,
                         const EncodeOptions& options, const WorkProgress* progress = nullptr);

// The same for `exported`'s own picture, in memory.
ExportOutcome ExportPicture(const PictureToExport& exported, const std::filesystem::path& target,
                            PictureFormat format, const EncodeOptions& options,
                            const WorkProgress* progress = nullptr);

// The whole displaced picture in memory (for the clipboard); nothing when
// memory is short or it was cancelled.
std::optional<Picture> RenderPicture(const PictureToExport& exported,
                                     const WorkProgress* progress = nullptr);

// "<picture>-level<level>-seed<seed><extension>": what the save chooser proposes.
std::string ProposedPictureFileName(std::string_view pictureName, int level, std::uint32_t seed,
                                    PictureFormat format = PictureFormat::Png);

}  // namespace quellix
