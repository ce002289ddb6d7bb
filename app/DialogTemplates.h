// The layouts of the main dialog and the About box, in dialog units.
#pragma once

#include "platform/DialogTemplate.h"

namespace quellix {

const DialogTemplate& MainDialogTemplate();   // dialog 102
const DialogTemplate& AboutDialogTemplate();  // dialog 100

}  // namespace quellix
