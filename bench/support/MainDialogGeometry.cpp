/*
 * Converts the main dialog's template from dialog units to pixels, both functions with the base
 * units of the dialog's own font, so that the view's rectangle matches the client size.
 */
#include "support/MainDialogGeometry.h"

#include "app/DialogTemplates.h"
#include "app/resource.h"
#include "platform/DialogUnits.h"

namespace quellix::bench {

ScreenRect MainDialogClientSize() {
    const DialogTemplate& dialog = MainDialogTemplate();
    const PixelRect r = MapDialogRect(dialog.rect, BaseUnitsOf(DialogFont(dialog)));
    return {0, 0, r.width, r.height};
}

ScreenRect MainDialogView(const ScreenRect& client) {
    const DialogTemplate& dialog = MainDialogTemplate();
    const BaseUnits units = BaseUnitsOf(DialogFont(dialog));
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id != IDC_VIEW) continue;
        const PixelRect r = MapDialogRect(control.rect, units);
        return {client.x + r.x, client.y + r.y, r.width, r.height};
    }
    // A template without IDC_VIEW gives a default ScreenRect.
    return {};
}

}  // namespace quellix::bench
