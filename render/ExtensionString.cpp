/*
 * Reads the extension string through one process-wide replaceable reader, and asks the current
 * context directly while that reader is empty.
 */
#include "render/ExtensionString.h"

#include <utility>

#include "render/GL.h"

namespace quellix {
namespace {

ExtensionStringReader& Reader() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static ExtensionStringReader reader;
    return reader;
}

}  // namespace

const char* ReadExtensionString() {
    if (const auto& reader = Reader()) return reader();
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

ExtensionStringReader SetExtensionStringReader(ExtensionStringReader reader) {
    return std::exchange(Reader(), std::move(reader));
}

}  // namespace quellix
