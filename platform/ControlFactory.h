// The widgets that stand for a template's controls.
#pragma once

#include "platform/DialogTemplate.h"

class QWidget;

namespace quellix {

// Makes the widget `control` describes as a child of `parent`, at its place
// in pixels for `units`, with its control id set on it. Buttons, sliders and
// labels behave as the platform's unconfigured controls do: the default
// button is pressed by Enter, sliders run 0..100 with a page of 20, labels
// show plain, wrapped text. Only tab stops take the keyboard focus.
QWidget* CreateControlWidget(const ControlTemplate& control, BaseUnits units, QWidget* parent);

}  // namespace quellix
