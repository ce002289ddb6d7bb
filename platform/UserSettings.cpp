#include "platform/UserSettings.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>

#include "platform/QtText.h"

namespace quellix {
namespace {

// Named after the program, as the files of other programs in that folder are.
QSettings OpenSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quellix"),
                     QStringLiteral("quellix"));
}

}  // namespace

std::string ReadSetting(std::string_view key) {
    const QSettings settings = OpenSettings();
    return settings.value(ToQString(key)).toByteArray().toStdString();
}

void WriteSetting(std::string_view key, std::string_view value) {
    QSettings settings = OpenSettings();
    // Bytes, not text: the file keeps a name that is not UTF-8 as it is.
    settings.setValue(ToQString(key),
                      QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

std::filesystem::path SettingsFile() {
    return QFile::encodeName(OpenSettings().fileName()).toStdString();
}

}  // namespace quellix
