// libdeflate's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <libdeflate.h>

#include "image/CodecLibraries.h"

#define libdeflate_alloc_compressor QUELLIX_CODEC_FUNCTION(Deflate, libdeflate_alloc_compressor)
#define libdeflate_free_compressor QUELLIX_CODEC_FUNCTION(Deflate, libdeflate_free_compressor)
#define libdeflate_zlib_compress QUELLIX_CODEC_FUNCTION(Deflate, libdeflate_zlib_compress)
#define libdeflate_zlib_compress_bound \
    QUELLIX_CODEC_FUNCTION(Deflate, libdeflate_zlib_compress_bound)
