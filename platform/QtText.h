// Text handed between the dialog code (UTF-8 std::string) and Qt.
#pragma once

#include <QString>
#include <string_view>

namespace quellix {

inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quellix
