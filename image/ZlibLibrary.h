// zlib's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <zlib.h>

#include "image/CodecLibraries.h"

#define adler32_combine QUELLIX_CODEC_FUNCTION(Zlib, adler32_combine)
#define adler32_z QUELLIX_CODEC_FUNCTION(Zlib, adler32_z)
#define compress2 QUELLIX_CODEC_FUNCTION(Zlib, compress2)
#define compressBound QUELLIX_CODEC_FUNCTION(Zlib, compressBound)
#define crc32 QUELLIX_CODEC_FUNCTION(Zlib, crc32)
#define deflate QUELLIX_CODEC_FUNCTION(Zlib, deflate)
#define deflateBound QUELLIX_CODEC_FUNCTION(Zlib, deflateBound)
#define deflateEnd QUELLIX_CODEC_FUNCTION(Zlib, deflateEnd)
#define deflateInit2_ QUELLIX_CODEC_FUNCTION(Zlib, deflateInit2_)
#define deflateReset QUELLIX_CODEC_FUNCTION(Zlib, deflateReset)
