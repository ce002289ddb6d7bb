// Colour profiles made with lcms2, for the tests and the fuzzer's seeds:
// real ones, which lcms2 opens and converts with, each describing its pixels
// by a model simple enough to say what a pixel becomes in sRGB.
#pragma once

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quellix::test {

using ProfileBytes = std::vector<std::uint8_t>;

inline ProfileBytes SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    ProfileBytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile with sRGB's primaries and a gamma of 2.2, its curves
// tabulated with `curvePoints` entries each (more entries, a larger profile:
// 20000 make one of some 120 KB, past one JPEG segment).
inline ProfileBytes RgbProfile(int curvePoints = 0) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = nullptr;
    if (curvePoints > 1) {
        std::vector<cmsUInt16Number> table(static_cast<std::size_t>(curvePoints));
        for (int i = 0; i < curvePoints; ++i) {
            table[static_cast<std::size_t>(i)] = static_cast<cmsUInt16Number>(
                std::lround(65535.0 * std::pow(i / double(curvePoints - 1), 2.2)));
        }
        curve = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(curvePoints),
                                             table.data());
    } else {
        curve = cmsBuildGamma(nullptr, 2.2);
    }
    cmsToneCurve* curves[3] = {curve, cmsDupToneCurve(curve), cmsDupToneCurve(curve)};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* each : curves) cmsFreeToneCurve(each);
    return SavedProfile(profile);
}

// A grey profile whose levels are linear in light (gamma 1): level v is
// sRGB's encoding of v / 255.
inline ProfileBytes LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return SavedProfile(profile);
}

// sRGB's encoding of light `linear` (0 to 1), as a level 0 to 255.
inline double SrgbLevel(double linear) {
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255 * v;
}

// The light that inks (0: none, 1: full) leave in sRGB's red, green and blue
// (linear, 0 to 1) in the CMYK profile below: each ink takes the light of one
// channel, as plain inks would, but cyan takes blue, magenta red and yellow
// green, so that a reader that reads past the profile shows other colours.
struct InkColour {
    double r, g, b;
};
inline InkColour ColourOfInks(double c, double m, double y, double k) {
    return {(1 - m) * (1 - k), (1 - y) * (1 - k), (1 - c) * (1 - k)};
}

// A CMYK output profile of the model above: inks to XYZ (its AToB0 table of
// `points` a side, 500 KB at 17), in which the model's light is close to
// what a table interpolates.
inline ProfileBytes CmykProfile(unsigned points = 17) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM toXyz =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, points, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const InkColour colour =
                ColourOfInks(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
            // sRGB's encoded values in, as lcms2's sRGB profile takes them.
            const double rgb[3] = {SrgbLevel(colour.r) / 255, SrgbLevel(colour.g) / 255,
                                   SrgbLevel(colour.b) / 255};
            cmsCIEXYZ value;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &value, 1);
            cmsFloat2XYZEncoded(out, &value);
            return 1;
        },
        toXyz, 0);
    // lcms2 stores a table between curves; these change nothing.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* in[4] = {identity, identity, identity, identity};
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, in));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, in));
    cmsFreeToneCurve(identity);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toXyz);
    cmsCloseProfile(xyz);
    cmsCloseProfile(srgb);
    return SavedProfile(profile);
}

}  // namespace quellix::test
