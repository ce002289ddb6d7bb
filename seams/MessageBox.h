// The one way failures reach the user: a modal box with a single OK button.
//
// The dialog code and the loaders call AfxMessageBox; where the text ends up is
// a replaceable target, so the reader libraries stay free of any toolkit and
// tests can record the texts instead of opening boxes.
#pragma once

#include <functional>
#include <string>

#include "seams/DialogResult.h"

constexpr unsigned MB_OK = 0x0;

// Shows `text` and returns IDOK once the user closed the box.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

namespace quellix {

using MessageBoxTarget = std::function<void(const std::string& text)>;

// Replaces where message boxes go and returns the previous target. The
// application installs the toolkit's box at start-up; without one the text
// goes to standard error.
MessageBoxTarget SetMessageBoxTarget(MessageBoxTarget target);

}  // namespace quellix
