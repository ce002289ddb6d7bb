// The fixed-function state the frames rely on, and what the driver can hold.
#pragma once

#include <cstdint>

namespace quellix {

// Black clear colour, identity projection and model-view matrices, the
// model-view matrix left selected. The quad's corners are in clip space, so
// nothing else is transformed.
void SetUpFixedFunctionState();

// The largest texture width and height the current context accepts, or 0
// when it does not say.
std::int32_t MaxTextureSize();

}  // namespace quellix
