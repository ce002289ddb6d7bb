// libtiff's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <tiffio.h>

#include "image/CodecLibraries.h"

// These macros take no parameters, so a name is replaced wherever it appears later, called or not.
// Inside its own replacement a name is not expanded again, so there it still means the function
// tiffio.h declares.
#define TIFFClientOpenExt QUELLIX_CODEC_FUNCTION(Tiff, TIFFClientOpenExt)
#define TIFFClose QUELLIX_CODEC_FUNCTION(Tiff, TIFFClose)
#define TIFFFlush QUELLIX_CODEC_FUNCTION(Tiff, TIFFFlush)
// Variadic: the compiler does not check the pointers passed, which must match the tag, such as a
// 32-bit integer for the image width and a 16-bit one for the bits per sample.
#define TIFFGetField QUELLIX_CODEC_FUNCTION(Tiff, TIFFGetField)
#define TIFFGetFieldDefaulted QUELLIX_CODEC_FUNCTION(Tiff, TIFFGetFieldDefaulted)
#define TIFFGetStrileByteCount QUELLIX_CODEC_FUNCTION(Tiff, TIFFGetStrileByteCount)
#define TIFFGetStrileOffset QUELLIX_CODEC_FUNCTION(Tiff, TIFFGetStrileOffset)
#define TIFFIsCODECConfigured QUELLIX_CODEC_FUNCTION(Tiff, TIFFIsCODECConfigured)
#define TIFFIsTiled QUELLIX_CODEC_FUNCTION(Tiff, TIFFIsTiled)
#define TIFFNumberOfStrips QUELLIX_CODEC_FUNCTION(Tiff, TIFFNumberOfStrips)
#define TIFFNumberOfTiles QUELLIX_CODEC_FUNCTION(Tiff, TIFFNumberOfTiles)
#define TIFFOpenOptionsAlloc QUELLIX_CODEC_FUNCTION(Tiff, TIFFOpenOptionsAlloc)
#define TIFFOpenOptionsFree QUELLIX_CODEC_FUNCTION(Tiff, TIFFOpenOptionsFree)
// Applies to files opened with these options, while TIFFSetErrorHandler below changes the handler
// of the whole process.
#define TIFFOpenOptionsSetErrorHandlerExtR \
    QUELLIX_CODEC_FUNCTION(Tiff, TIFFOpenOptionsSetErrorHandlerExtR)
#define TIFFOpenOptionsSetWarningHandlerExtR \
    QUELLIX_CODEC_FUNCTION(Tiff, TIFFOpenOptionsSetWarningHandlerExtR)
#define TIFFRGBAImageBegin QUELLIX_CODEC_FUNCTION(Tiff, TIFFRGBAImageBegin)
// Due once for each TIFFRGBAImageBegin that succeeded.
#define TIFFRGBAImageEnd QUELLIX_CODEC_FUNCTION(Tiff, TIFFRGBAImageEnd)
#define TIFFRGBAImageGet QUELLIX_CODEC_FUNCTION(Tiff, TIFFRGBAImageGet)
#define TIFFRGBAImageOK QUELLIX_CODEC_FUNCTION(Tiff, TIFFRGBAImageOK)
#define TIFFReadEncodedStrip QUELLIX_CODEC_FUNCTION(Tiff, TIFFReadEncodedStrip)
#define TIFFSetErrorHandler QUELLIX_CODEC_FUNCTION(Tiff, TIFFSetErrorHandler)
#define TIFFSetField QUELLIX_CODEC_FUNCTION(Tiff, TIFFSetField)
#define TIFFSetWarningHandler QUELLIX_CODEC_FUNCTION(Tiff, TIFFSetWarningHandler)
#define TIFFStripSize QUELLIX_CODEC_FUNCTION(Tiff, TIFFStripSize)
#define TIFFWriteRawStrip QUELLIX_CODEC_FUNCTION(Tiff, TIFFWriteRawStrip)
