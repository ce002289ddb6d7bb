// Texts the main dialog shows to the user; the driver's are in render/.
#pragma once

#include "render/RenderMessages.h"

namespace quellix::messages {

// printf format of the noise level label.
inline constexpr char kNoiseLabelFormat[] = "Noise: %d";

}  // namespace quellix::messages
