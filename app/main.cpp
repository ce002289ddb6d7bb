// Quellix: a picture shown through an OpenGL view, its pixels displaced by noise.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/BatchRender.h"
#include "app/CommandLine.h"
#include "app/WindowProgram.h"

namespace {

void Report(const std::string& line) { std::fprintf(stderr, "quellix: %s\n", line.c_str()); }

// The window's module: beside the program where it was built, in the
// program's library folder once installed.
std::filesystem::path WindowModule() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path() : program.parent_path();
    const std::filesystem::path beside = folder / "quellix-window.so";
    if (std::filesystem::exists(beside, error)) return beside;
    return folder / QUELLIX_WINDOW_MODULE;
}

// Loads the window's module and runs it: the toolkit's GUI libraries and the
// GL driver come with it, 7 ms of a start that rendering to files does
// without. It stays loaded until the end.
int RunWindow(int argc, char** argv, const quellix::WindowOptions& options) {
    const std::filesystem::path module = WindowModule();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, quellix::kWindowEntryPoint) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        Report("the window's part of the program cannot be loaded: " +
               std::string(why ? why : module.string()));
        return quellix::kFailureStatus;
    }
    return reinterpret_cast<quellix::WindowEntryPoint*>(entry)(argc, argv, options);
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
    return RunWindow(argc, argv, invocation.window);
}
