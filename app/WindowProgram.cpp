// The window's program (see WindowProgram.h): the display checks, the GL
// format, and the main dialog run modally.
#include "app/WindowProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/CQuellixApp.h"
#include "app/CommandLine.h"
#include "app/DisplayName.h"
#include "image/PictureMessages.h"
#include "platform/WindowSystem.h"
#include "render/CGLContext.h"

namespace {

void Report(const std::string& line) { std::fprintf(stderr, "quellix: %s\n", line.c_str()); }

// A FILE that cannot be opened is said first when no window can show it.
void ReportIfUnreadable(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const int error = errno;
    Report(quellix::DisplayName(file) + ": " + std::string(quellix::kCannotOpenMessage) +
           std::strerror(error));
}

}  // namespace

extern "C" int QuellixRunWindow(int argc, char** argv, const quellix::WindowOptions& options) {
    // Told in one line, before the toolkit would abort on it.
    if (const auto why = quellix::WhyNoDisplay(argc, argv)) {
        if (options.file) ReportIfUnreadable(*options.file);
        Report(*why);
        return quellix::kFailureStatus;
    }
    CGLContext::PrepareProcess();
    CQuellixApp app(argc, argv, options);
    if (const auto why = quellix::WhyThePlatformCannotShowTheView()) {
        if (options.file) ReportIfUnreadable(*options.file);
        Report(*why);
        return quellix::kFailureStatus;
    }
    app.InitInstance();
    return EXIT_SUCCESS;
}
