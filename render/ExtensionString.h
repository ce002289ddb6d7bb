// The driver's extension string, read through one function so that tests can
// stand in for drivers that lack the shader extensions.
#pragma once

#include <functional>

namespace quellix {

// glGetString(GL_EXTENSIONS) of the current context; null without one.
const char* ReadExtensionString();

using ExtensionStringReader = std::function<const char*()>;
// Test seam: replaces the reader (empty: the driver's). Returns the previous one.
ExtensionStringReader SetExtensionStringReader(ExtensionStringReader reader);

}  // namespace quellix
