/*
 * Looks for the fragment, then the vertex shader extension in the current context's extension
 * string, and fills the shared entry-point table only when both names are found.
 */
#include "render/DriverCheck.h"

#include <cstring>

#include "render/ExtensionString.h"
#include "render/RenderMessages.h"

namespace quellix {

std::optional<std::string> CheckShaderDriver(const GLProcLookup& lookup) {
    // The string is read once for each extension, a plain search each time.
    for (const auto& [name, message] :
         {std::pair{"GL_ARB_fragment_shader", messages::kNoFragmentShader},
          std::pair{"GL_ARB_vertex_shader", messages::kNoVertexShader}}) {
        const char* extensions = ReadExtensionString();
        if (extensions == nullptr || std::strstr(extensions, name) == nullptr) return message;
    }
    std::optional<std::string> failedName;
    if (!GetGLExtensions().LoadFrom(lookup, failedName)) {
        // A failed load that names no entry point still returns a value, an empty string, so
        // callers must test the optional, not its text.
        return failedName ? messages::kEntryPointMissing + *failedName : std::string();
    }
    return std::nullopt;
}

}  // namespace quellix
