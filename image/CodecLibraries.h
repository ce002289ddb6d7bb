// The codec libraries (libjpeg, libpng, zlib, libtiff, libwebp and its
// demuxer and muxer, giflib, libexif, lcms2, libdeflate), each loaded the
// first time one of its functions is called: a run that reads and writes no
// picture of a kind never maps that kind's library (the window on its
// built-in picture, a BMP read through our own reader, maps none). Each
// kind's code names the functions as the library's header does, through its
// <Library>Library.h included last, which makes every name a lookup done once.
#pragma once

namespace quellix {

enum class CodecLibrary {
    Jpeg,
    Png,
    Zlib,
    Tiff,
    Webp,
    WebpDemux,
    WebpMux,
    Gif,
    Exif,
    Lcms,
    Deflate
};

// The file name `library` is loaded by (its soname).
const char* CodecLibraryName(CodecLibrary library);

// The address of the function `name` of `library`, which is loaded the first
// time any of its functions is asked for and stays loaded. A library or
// function that cannot be found ends the program with the loader's reason:
// the program is installed with these libraries, as it was linked to them.
void* CodecSymbol(CodecLibrary library, const char* name);

}  // namespace quellix

// `name` of `library` as a pointer of its declared type, looked up once.
#define QUELLIX_CODEC_FUNCTION(library, name)                                 \
    ([]() {                                                                   \
        static const auto function = reinterpret_cast<decltype(&::name)>(     \
            ::quellix::CodecSymbol(::quellix::CodecLibrary::library, #name)); \
        return function;                                                      \
    }())
