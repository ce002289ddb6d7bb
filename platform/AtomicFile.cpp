/*
 * Passes the producer's bytes to a QSaveFile, whose temporary file replaces the target only at
 * commit(); every earlier failure returns the reason as text.
 */
#include "platform/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

namespace quellix {

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& target,
                                               const FileContents& contents) {
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(target.string())));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    // A short write counts as a failure too, so the producer gets false unless the whole span was
    // taken.
    const bool written = contents([&file](std::span<const std::uint8_t> bytes) {
        return file.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    });
    if (!written) {
        // The file's own error when writing failed; our producer's otherwise.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("its contents could not be made");
        // Cancelling sets an error of its own on the file, which is why the reason is taken first.
        file.cancelWriting();
        return reason.toStdString();
    }
    if (!file.commit()) return file.errorString().toStdString();
    return std::nullopt;
}

}  // namespace quellix
