/*
 * Returns a reason when the window cannot be shown, or nothing when it may be tried. The first
 * check reads only the environment and arguments, so it can run before the application object
 * exists; the second asks that object's platform.
 */
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quellix {
namespace {

// A variable set to an empty string counts as unset.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> WhyNoDisplay(int argc, const char* const* argv) {
    // A platform asked for by name is the toolkit's to try.
    if (Set("QT_QPA_PLATFORM")) return std::nullopt;
    // Accepts one or two dashes, with the value joined or separate: "-platform xcb" or
    // "--platform=xcb".
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform" ||
            argument.rfind("-platform=", 0) == 0 || argument.rfind("--platform=", 0) == 0) {
            return std::nullopt;
        }
    }
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return std::nullopt;
    return std::string(
        "there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set); --output renders a picture to a file without one");
}

std::optional<std::string> WhyThePlatformCannotShowTheView() {
    // rfind from position 0 tests a prefix, so "wayland-egl" passes as "wayland" does.
    const std::string name = QGuiApplication::platformName().toStdString();
    // The platforms whose windows hold OpenGL widgets on Linux.
    if (name == "xcb" || name.rfind("wayland", 0) == 0 || name == "eglfs") return std::nullopt;
    return "the window platform '" + name +
           "' cannot show the window's OpenGL view; --output renders a picture to a file "
           "without a window";
}

}  // namespace quellix
