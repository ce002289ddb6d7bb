// Message boxes shown with the toolkit.
#pragma once

namespace quellix {

// Sends AfxMessageBox texts to a modal toolkit box: one OK button, no icon,
// the program's name as its title, over the active window.
void InstallToolkitMessageBox();

}  // namespace quellix
