/*
 * Picks the pictures folder if it exists on disk, else the home folder.
 */
#include "platform/StandardFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quellix {

std::filesystem::path PicturesFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    // encodeName gives the bytes Qt uses for file names.
    return QFile::encodeName(folder).toStdString();
}

}  // namespace quellix
