// The one check of a driver before anything is drawn with it: the shader
// extensions the view needs, then the shader entry points, in that order.
#pragma once

#include <optional>
#include <string>

#include "render/CGLExtensions.h"

namespace quellix {

// With the context to check current: nothing when the driver serves, else
// what the user is told (empty when there is nothing to say). Fills the
// process-wide entry-point table through `lookup`.
std::optional<std::string> CheckShaderDriver(const GLProcLookup& lookup);

}  // namespace quellix
