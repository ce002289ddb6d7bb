// libexif's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "image/CodecLibraries.h"

#define exif_content_get_entry QUELLIX_CODEC_FUNCTION(Exif, exif_content_get_entry)
#define exif_data_get_byte_order QUELLIX_CODEC_FUNCTION(Exif, exif_data_get_byte_order)
#define exif_data_load_data QUELLIX_CODEC_FUNCTION(Exif, exif_data_load_data)
#define exif_data_new QUELLIX_CODEC_FUNCTION(Exif, exif_data_new)
#define exif_data_unref QUELLIX_CODEC_FUNCTION(Exif, exif_data_unref)
#define exif_data_unset_option QUELLIX_CODEC_FUNCTION(Exif, exif_data_unset_option)
#define exif_get_short QUELLIX_CODEC_FUNCTION(Exif, exif_get_short)
