/*
 * Loads each codec library with dlopen the first time a symbol of it is asked for, and looks the
 * symbols up in it. CodecSymbol gets the handle from Loaded, whose once flag for each library lets
 * several threads ask together while the load runs once. A failure of either step ends the process
 * through Missing, so callers never get a null pointer.
 */
#include "image/CodecLibraries.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quellix {
namespace {

// Deflate has to stay the last enumerator, and kNames in the enumerators' order: the tables are
// indexed by the enum's value.
constexpr std::size_t kLibraries = static_cast<std::size_t>(CodecLibrary::Deflate) + 1;

// Found when the program was configured (image/CMakeLists.txt).
constexpr std::array<const char*, kLibraries> kNames = {
    QUELLIX_SONAME_JPEG, QUELLIX_SONAME_PNG,       QUELLIX_SONAME_ZLIB,    QUELLIX_SONAME_TIFF,
    QUELLIX_SONAME_WEBP, QUELLIX_SONAME_WEBPDEMUX, QUELLIX_SONAME_WEBPMUX, QUELLIX_SONAME_GIF,
    QUELLIX_SONAME_EXIF, QUELLIX_SONAME_LCMS,      QUELLIX_SONAME_DEFLATE};

[[noreturn]] void Missing(const char* what) {
    std::fprintf(stderr, "quellix: a library the program needs cannot be loaded: %s\n", what);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

void* Loaded(CodecLibrary library) {
    struct Handles {
        std::array<std::once_flag, kLibraries> once;
        std::array<void*, kLibraries> handle{};
    };
    static Handles handles;
    const auto index = static_cast<std::size_t>(library);
    std::call_once(handles.once[index],
                   [&] { handles.handle[index] = ::dlopen(kNames[index], RTLD_NOW | RTLD_LOCAL); });
    if (!handles.handle[index]) {
        // dlerror can answer null, as on a thread that did not run the dlopen itself; the name is
        // reported then.
        const char* why = ::dlerror();
        Missing(why ? why : kNames[index]);
    }
    return handles.handle[index];
}

}  // namespace

const char* CodecLibraryName(CodecLibrary library) {
    return kNames[static_cast<std::size_t>(library)];
}

void* CodecSymbol(CodecLibrary library, const char* name) {
    void* const symbol = ::dlsym(Loaded(library), name);
    if (!symbol) Missing(name);
    return symbol;
}

}  // namespace quellix
