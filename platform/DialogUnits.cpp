/*
 * Measures a font for dialog units and picks the font a dialog uses.
 */
#include "platform/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

namespace quellix {

// A total width of 390 gives 390/26 = 15, then (15+1)/2 = 8, which is 7.5 rounded up.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Mean of 52 letters, rounded to the nearest pixel.
    return {(width / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.fontPointSize);
    return font;
}

}  // namespace quellix
