// libjpeg's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <jpeglib.h>

#include <cstddef>
#include <cstdio>

#include "image/CodecLibraries.h"

// jpeglib.h defines jpeg_create_compress and jpeg_create_decompress as macros over this name and
// the next, adding the library version and struct size, so callers of either reach the loaded
// function without an entry for it here.
#define jpeg_CreateCompress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_CreateCompress)
#define jpeg_CreateDecompress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_CreateDecompress)
#define jpeg_destroy_compress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_destroy_compress)
#define jpeg_destroy_decompress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_destroy_decompress)
#define jpeg_finish_compress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_finish_compress)
#define jpeg_has_multiple_scans QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_has_multiple_scans)
#define jpeg_read_header QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_read_header)
// One call may give fewer rows than asked for, so DecodeRows repeats it until output_scanline has
// moved by the whole count.
#define jpeg_read_scanlines QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_read_scanlines)
// StartJpeg stores this one as a pointer without calling it; a macro with parameters would leave
// that use unreplaced.
#define jpeg_resync_to_restart QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_resync_to_restart)
#define jpeg_set_defaults QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_set_defaults)
#define jpeg_set_marker_processor QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_set_marker_processor)
#define jpeg_set_quality QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_set_quality)
#define jpeg_start_compress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_start_compress)
#define jpeg_start_decompress QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_start_decompress)
// StartJpeg calls this before setting its own handlers, which it would otherwise overwrite.
#define jpeg_std_error QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_std_error)
#define jpeg_write_icc_profile QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_write_icc_profile)
#define jpeg_write_marker QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_write_marker)
#define jpeg_write_scanlines QUELLIX_CODEC_FUNCTION(Jpeg, jpeg_write_scanlines)
