// Base units of a dialog font, the scale of dialog units.
#pragma once

#include <QFont>

#include "platform/DialogTemplate.h"

namespace quellix {

// Average width of the Latin letters (rounded) and the line height, in logical pixels.
BaseUnits BaseUnitsOf(const QFont& font);

// The font a template asks for: its point size in the desktop's own UI face,
// since the template's face name belongs to another platform.
QFont DialogFont(const DialogTemplate& dialogTemplate);

}  // namespace quellix
