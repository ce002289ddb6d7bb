// libpng's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <png.h>

#include <cstdlib>

#include "image/CodecLibraries.h"

// Lets code keep libpng's ordinary spelling while its calls go through QUELLIX_CODEC_FUNCTION. The
// macros take no parameters, so they replace the bare name wherever it stands, and each name
// inside its own expansion is not expanded again. png_error and png_longjmp go through inline
// wrappers instead, which keep the promise not to return. A libpng function without a line here
// would be referenced directly.
#define png_create_info_struct QUELLIX_CODEC_FUNCTION(Png, png_create_info_struct)
#define png_create_read_struct QUELLIX_CODEC_FUNCTION(Png, png_create_read_struct)
#define png_destroy_read_struct QUELLIX_CODEC_FUNCTION(Png, png_destroy_read_struct)
#define png_get_IHDR QUELLIX_CODEC_FUNCTION(Png, png_get_IHDR)
#define png_get_PLTE QUELLIX_CODEC_FUNCTION(Png, png_get_PLTE)
#define png_get_bit_depth QUELLIX_CODEC_FUNCTION(Png, png_get_bit_depth)
#define png_get_cHRM_fixed QUELLIX_CODEC_FUNCTION(Png, png_get_cHRM_fixed)
#define png_get_channels QUELLIX_CODEC_FUNCTION(Png, png_get_channels)
#define png_get_color_type QUELLIX_CODEC_FUNCTION(Png, png_get_color_type)
#define png_get_eXIf_1 QUELLIX_CODEC_FUNCTION(Png, png_get_eXIf_1)
#define png_get_error_ptr QUELLIX_CODEC_FUNCTION(Png, png_get_error_ptr)
#define png_get_gAMA_fixed QUELLIX_CODEC_FUNCTION(Png, png_get_gAMA_fixed)
#define png_get_iCCP QUELLIX_CODEC_FUNCTION(Png, png_get_iCCP)
#define png_get_io_ptr QUELLIX_CODEC_FUNCTION(Png, png_get_io_ptr)
#define png_get_rowbytes QUELLIX_CODEC_FUNCTION(Png, png_get_rowbytes)
#define png_get_sRGB QUELLIX_CODEC_FUNCTION(Png, png_get_sRGB)
#define png_get_tRNS QUELLIX_CODEC_FUNCTION(Png, png_get_tRNS)
#define png_get_valid QUELLIX_CODEC_FUNCTION(Png, png_get_valid)
#define png_read_end QUELLIX_CODEC_FUNCTION(Png, png_read_end)
#define png_read_info QUELLIX_CODEC_FUNCTION(Png, png_read_info)
#define png_read_rows QUELLIX_CODEC_FUNCTION(Png, png_read_rows)
#define png_read_update_info QUELLIX_CODEC_FUNCTION(Png, png_read_update_info)
#define png_set_chunk_cache_max QUELLIX_CODEC_FUNCTION(Png, png_set_chunk_cache_max)
#define png_set_chunk_malloc_max QUELLIX_CODEC_FUNCTION(Png, png_set_chunk_malloc_max)
#define png_set_expand QUELLIX_CODEC_FUNCTION(Png, png_set_expand)
#define png_set_filler QUELLIX_CODEC_FUNCTION(Png, png_set_filler)
#define png_set_gray_to_rgb QUELLIX_CODEC_FUNCTION(Png, png_set_gray_to_rgb)
#define png_set_interlace_handling QUELLIX_CODEC_FUNCTION(Png, png_set_interlace_handling)
#define png_set_keep_unknown_chunks QUELLIX_CODEC_FUNCTION(Png, png_set_keep_unknown_chunks)
// Needed though no caller spells it: libpng's png_jmpbuf macro expands to this call, so the setjmp
// in Guarded depends on it.
#define png_set_longjmp_fn QUELLIX_CODEC_FUNCTION(Png, png_set_longjmp_fn)
#define png_set_packing QUELLIX_CODEC_FUNCTION(Png, png_set_packing)
#define png_set_read_fn QUELLIX_CODEC_FUNCTION(Png, png_set_read_fn)
#define png_set_scale_16 QUELLIX_CODEC_FUNCTION(Png, png_set_scale_16)
#define png_set_user_limits QUELLIX_CODEC_FUNCTION(Png, png_set_user_limits)

// Functions that never return, kept so for the compiler.
namespace quellix::codec {

// Runs the error callback given to png_create_read_struct. For the PNG reader that is Error, which
// leaves through png_longjmp, so control does not come back here.
[[noreturn]] inline void Call_png_error(png_const_structrp png, png_const_charp message) {
    QUELLIX_CODEC_FUNCTION(Png, png_error)(png, message);
    // Returning from a [[noreturn]] function is undefined behaviour, so this ends the program
    // should the call above ever come back.
    std::abort();
}

// `value` becomes the result of the matching setjmp: Error passes 1, which Guarded sees as nonzero
// and turns into false.
[[noreturn]] inline void Call_png_longjmp(png_const_structrp png, int value) {
    QUELLIX_CODEC_FUNCTION(Png, png_longjmp)(png, value);
    std::abort();
}

}  // namespace quellix::codec

// Defined after the wrappers, whose bodies must still name libpng's own functions. The leading ::
// makes the name resolve from any namespace.
#define png_error ::quellix::codec::Call_png_error
#define png_longjmp ::quellix::codec::Call_png_longjmp
