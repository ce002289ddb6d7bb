// giflib's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <gif_lib.h>

#include "image/CodecLibraries.h"

#define DGifCloseFile QUELLIX_CODEC_FUNCTION(Gif, DGifCloseFile)
#define DGifExtensionToGCB QUELLIX_CODEC_FUNCTION(Gif, DGifExtensionToGCB)
#define DGifGetCodeNext QUELLIX_CODEC_FUNCTION(Gif, DGifGetCodeNext)
#define DGifGetExtension QUELLIX_CODEC_FUNCTION(Gif, DGifGetExtension)
#define DGifGetExtensionNext QUELLIX_CODEC_FUNCTION(Gif, DGifGetExtensionNext)
#define DGifGetImageHeader QUELLIX_CODEC_FUNCTION(Gif, DGifGetImageHeader)
#define DGifGetLine QUELLIX_CODEC_FUNCTION(Gif, DGifGetLine)
#define DGifGetRecordType QUELLIX_CODEC_FUNCTION(Gif, DGifGetRecordType)
#define DGifOpen QUELLIX_CODEC_FUNCTION(Gif, DGifOpen)
// Writing needs its own close: a file from EGifOpen goes to EGifCloseFile, one from DGifOpen to
// DGifCloseFile.
#define EGifCloseFile QUELLIX_CODEC_FUNCTION(Gif, EGifCloseFile)
#define EGifGCBToExtension QUELLIX_CODEC_FUNCTION(Gif, EGifGCBToExtension)
#define EGifOpen QUELLIX_CODEC_FUNCTION(Gif, EGifOpen)
#define EGifPutComment QUELLIX_CODEC_FUNCTION(Gif, EGifPutComment)
#define EGifPutExtension QUELLIX_CODEC_FUNCTION(Gif, EGifPutExtension)
#define EGifPutExtensionBlock QUELLIX_CODEC_FUNCTION(Gif, EGifPutExtensionBlock)
#define EGifPutExtensionLeader QUELLIX_CODEC_FUNCTION(Gif, EGifPutExtensionLeader)
#define EGifPutExtensionTrailer QUELLIX_CODEC_FUNCTION(Gif, EGifPutExtensionTrailer)
#define EGifPutImageDesc QUELLIX_CODEC_FUNCTION(Gif, EGifPutImageDesc)
#define EGifPutLine QUELLIX_CODEC_FUNCTION(Gif, EGifPutLine)
#define EGifPutScreenDesc QUELLIX_CODEC_FUNCTION(Gif, EGifPutScreenDesc)
#define EGifSetGifVersion QUELLIX_CODEC_FUNCTION(Gif, EGifSetGifVersion)
#define GifFreeMapObject QUELLIX_CODEC_FUNCTION(Gif, GifFreeMapObject)
#define GifMakeMapObject QUELLIX_CODEC_FUNCTION(Gif, GifMakeMapObject)
