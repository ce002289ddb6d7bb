// Texts the main dialog shows to the user; the driver's are in render/.
#pragma once

#include "render/RenderMessages.h"

namespace quellix::messages {

// printf format of the noise level label.
inline constexpr char kNoiseLabelFormat[] = "Noise: %d";

// What screen readers say of the view: its name, and (printf) its description.
inline constexpr char kViewName[] = "Picture";
inline constexpr char kViewDescriptionFormat[] = "the picture displaced by noise at level %d";
inline constexpr char kViewUndisplacedDescription[] = "the picture without displacement";

}  // namespace quellix::messages
