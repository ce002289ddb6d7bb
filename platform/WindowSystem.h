// Whether this run can show the window at all, told before the toolkit would
// abort or crash trying: a display to connect to, and a platform whose
// windows can hold an OpenGL view.
#pragma once

#include <optional>
#include <string>

namespace quellix {

// Before the application object exists: why no window can open (no display
// server named in the environment, and no platform asked for), or nothing.
std::optional<std::string> WhyNoDisplay(int argc, const char* const* argv);

// Once the application object exists: why its platform cannot show an OpenGL
// view (offscreen, minimal, vnc, linuxfb, ...), or nothing.
std::optional<std::string> WhyThePlatformCannotShowTheView();

}  // namespace quellix
