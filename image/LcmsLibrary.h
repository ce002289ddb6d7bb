// lcms2's functions, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <lcms2.h>

#include "image/CodecLibraries.h"

#define cmsCloseProfile QUELLIX_CODEC_FUNCTION(Lcms, cmsCloseProfile)
#define cmsCreateContext QUELLIX_CODEC_FUNCTION(Lcms, cmsCreateContext)
#define cmsCreateTransformTHR QUELLIX_CODEC_FUNCTION(Lcms, cmsCreateTransformTHR)
#define cmsCreate_sRGBProfileTHR QUELLIX_CODEC_FUNCTION(Lcms, cmsCreate_sRGBProfileTHR)
#define cmsDeleteContext QUELLIX_CODEC_FUNCTION(Lcms, cmsDeleteContext)
#define cmsDeleteTransform QUELLIX_CODEC_FUNCTION(Lcms, cmsDeleteTransform)
#define cmsDoTransform QUELLIX_CODEC_FUNCTION(Lcms, cmsDoTransform)
#define cmsGetColorSpace QUELLIX_CODEC_FUNCTION(Lcms, cmsGetColorSpace)
#define cmsGetHeaderRenderingIntent QUELLIX_CODEC_FUNCTION(Lcms, cmsGetHeaderRenderingIntent)
#define cmsOpenProfileFromMemTHR QUELLIX_CODEC_FUNCTION(Lcms, cmsOpenProfileFromMemTHR)
#define cmsSetLogErrorHandlerTHR QUELLIX_CODEC_FUNCTION(Lcms, cmsSetLogErrorHandlerTHR)
