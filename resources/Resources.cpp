#include "resources/Resources.h"

#include <QResource>
#include <QString>

namespace quellix {

std::optional<ResourceBytes> FindResource(int id, std::string_view type) {
    const QString path =
        QStringLiteral(":/%1/%2")
            .arg(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())))
            .arg(id);
    QResource resource(path);
    // The resources are built uncompressed so that their bytes can be used in place.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(resource.data());
    // A directory of resources has no data.
    if (data == nullptr) return std::nullopt;
    return ResourceBytes(data, static_cast<std::size_t>(resource.size()));
}

std::string LoadStringResource(int id) {
    const auto bytes = FindResource(id, kStringResource);
    if (!bytes) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace quellix
