#include "app/PictureExport.h"

#include "image/PictureEncoding.h"
#include "image/RowSource.h"
#include "seams/AtomicFile.h"

namespace quellix {

std::optional<std::string> SavePicture(const Picture& picture,
                                       const std::filesystem::path& target) {
    const PictureFormat format = PictureFormatOfName(target).value_or(PictureFormat::Png);
    return WriteFileAtomically(target, [&](const ByteSink& write) {
        return WritePicture(PictureRows(picture), format, EncodeOptions{}, write);
    });
}

std::string ProposedPictureFileName(std::string_view pictureName, int level, std::uint32_t seed) {
    return std::string(pictureName) + "-level" + std::to_string(level) + "-seed" +
           std::to_string(seed) + ".png";
}

}  // namespace quellix
