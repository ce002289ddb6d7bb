// Quellix: a picture shown through an OpenGL view, its pixels displaced by noise.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/BatchRender.h"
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

// glibc gives each thread that allocates an arena of its own, up to eight
// per core, each reserving 64 MiB of address space: the encoders' and the
// driver's threads on 15 cores reserved more than an address-space limit of
// 400 MB left for the picture. Their allocations are few and large (the
// bands' buffers, kept for the whole picture), so one arena costs them
// nothing measurable.
//
// glibc also maps every block of 128 KiB or more on its own and unmaps it
// when freed, so that the next picture's band buffers (a few per core) met
// fresh pages again and paid a fault for each: 84,000 faults more in 20
// 1920 x 1080 pictures on 15 cores than on one, 15% more CPU time. Blocks up
// to 32 MiB stay in the heap for the next picture; larger ones (whole
// pictures) still go back to the system when freed, and the window hands
// the heap's free memory back after every load (ReleaseFreeHeapMemory).
void TuneMalloc() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace

int main(int argc, char* argv[]) {
    TuneMalloc();
    using Action = quellix::Invocation::Action;
    const quellix::Invocation invocation = quellix::ParseCommandLine(argc, argv);
    switch (invocation.action) {
        case Action::ShowHelp:
        case Action::ShowVersion:
            std::fputs(invocation.text.c_str(), stdout);
            return EXIT_SUCCESS;
        case Action::UsageError:
            std::fputs(invocation.text.c_str(), stderr);
            return quellix::kUsageErrorStatus;
        case Action::RenderFiles:
            return quellix::RenderFiles(invocation.render);
        case Action::OpenWindow:
            break;
    }
    // Told in one line, before the toolkit would abort on it.
    if (const auto why = quellix::WhyNoDisplay(argc, argv)) {
        if (invocation.window.file) ReportIfUnreadable(*invocation.window.file);
        Report(*why);
        return quellix::kFailureStatus;
    }
    CGLContext::PrepareProcess();
    CQuellixApp app(argc, argv, invocation.window);
    if (const auto why = quellix::WhyThePlatformCannotShowTheView()) {
        if (invocation.window.file) ReportIfUnreadable(*invocation.window.file);
        Report(*why);
        return quellix::kFailureStatus;
    }
    app.InitInstance();
    return EXIT_SUCCESS;
}
