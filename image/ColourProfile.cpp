/*
 * Decides from a profile and the kind of pixels whether the profile stays, is used up in a
 * conversion to sRGB, or is dropped. The constructor does all the deciding and leaves one of three
 * states: m_keep set, m_conversion set, or neither. The row methods and Settle only act on that
 * state. Ink rows have to go through InksToRgb, as Settle and SettleRow change grey pixels only.
 * InksToRgb writes to a scratch row held by the object, so two threads must not call it on the
 * same one.
 */
#include "image/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/LcmsLibrary.h"

namespace quellix {
namespace {

struct ContextDelete {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
struct TransformDelete {
    void operator()(void* transform) const {
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
    }
};
using Context = std::unique_ptr<_cmsContext_struct, ContextDelete>;
using Profile = std::unique_ptr<void, ProfileClose>;
using Transform = std::unique_ptr<void, TransformDelete>;

const char* NameOf(DecodedColours colours) {
    switch (colours) {
        case DecodedColours::kRgb:
            return "RGB";
        case DecodedColours::kGrey:
            return "grey";
        case DecodedColours::kInks:
        case DecodedColours::kInvertedInks:
            return "CMYK";
    }
    return "RGB";
}

const char* NameOf(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigRgbData:
            return "RGB";
        case cmsSigGrayData:
            return "grey";
        case cmsSigCmykData:
            return "CMYK";
        default:
            return "other";
    }
}

cmsColorSpaceSignature SpaceOf(DecodedColours colours) {
    switch (colours) {
        case DecodedColours::kRgb:
            return cmsSigRgbData;
        case DecodedColours::kGrey:
            return cmsSigGrayData;
        case DecodedColours::kInks:
        case DecodedColours::kInvertedInks:
            return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

cmsUInt32Number InputFormat(DecodedColours colours) {
    switch (colours) {
        case DecodedColours::kRgb:
            return TYPE_RGB_8;
        case DecodedColours::kGrey:
            return TYPE_GRAY_8;
        case DecodedColours::kInks:
            return TYPE_CMYK_8;
        // The same four inks with 255 for none and 0 for full: lcms2 does the inverting, and rows
        // reach it unchanged.
        case DecodedColours::kInvertedInks:
            return TYPE_CMYK_8_REV;
    }
    return TYPE_RGB_8;
}

}  // namespace

// The profile's conversion to sRGB, and for grey pixels its 256 results.
struct ColourSettling::Conversion {
    // Declared before the transform so that it is destroyed after it: the transform was made in
    // this context and needs it while being deleted.
    Context context;
    Transform transform;
    std::array<std::array<std::uint8_t, 3>, 256> grey{};
};

ColourSettling::ColourSettling(std::vector<std::uint8_t> profile, DecodedColours colours)
    : m_colours(colours), m_profile(std::move(profile)) {
    if (m_profile.empty()) return;
    // A context of its own: lcms2's messages go nowhere, and reads on other
    // threads share nothing.
    Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) {
        m_note = "its colour profile was left out: there was not enough memory to read it";
        return;
    }
    cmsSetLogErrorHandlerTHR(context.get(), nullptr);
    Profile source;
    // lcms2 takes the length as 32 bits. A longer profile is not opened at all: `source` stays
    // null and the profile is left out below as one that cannot be read, rather than being read
    // with a cut-off length.
    if (m_profile.size() <= std::numeric_limits<cmsUInt32Number>::max()) {
        source.reset(cmsOpenProfileFromMemTHR(context.get(), m_profile.data(),
                                              static_cast<cmsUInt32Number>(m_profile.size())));
    }
    Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!source || !srgb) {
        m_note = "its colour profile cannot be read and was left out";
        return;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space != SpaceOf(colours)) {
        m_note = std::string("its colour profile, one for ") + NameOf(space) +
                 " pixels, does not describe its " + NameOf(colours) + " pixels and was left out";
        return;
    }
    // A profile that no conversion can be built from is of use to no viewer.
    // Only inks are converted pixel by pixel, through lcms2's precalculated
    // tables. Grey takes 256 values once, exactly (those tables are 10
    // levels off in the darkest greys), and an RGB profile's conversion is
    // only built to see that it can be, which needs no tables at all.
    const bool inks = colours == DecodedColours::kInks || colours == DecodedColours::kInvertedInks;
    Transform transform(cmsCreateTransformTHR(
        context.get(), source.get(), InputFormat(colours), srgb.get(), TYPE_RGB_8,
        cmsGetHeaderRenderingIntent(source.get()), inks ? 0 : cmsFLAGS_NOOPTIMIZE));
    if (!transform) {
        m_note = "its colour profile cannot be read and was left out";
        return;
    }
    // The pixels stay as they are. The transform was only the proof that one can be built and goes
    // with this scope, so RGB pixels never have an m_conversion.
    if (colours == DecodedColours::kRgb) {
        m_keep = true;
        return;
    }
    // When the allocation gives null the two moves do not happen, and the locals still free the
    // context and the transform. On success the context lives on in m_conversion, so the two
    // profiles can still close at the end of this scope.
    m_conversion.reset(new (std::nothrow) Conversion{std::move(context), std::move(transform), {}});
    if (!m_conversion) {
        m_note = "its colour profile was left out: there was not enough memory to read it";
        return;
    }
    if (colours == DecodedColours::kGrey) {
        std::array<std::uint8_t, 256> levels;
        for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i);
        cmsDoTransform(m_conversion->transform.get(), levels.data(), m_conversion->grey.data(),
                       256);
    }
    m_note = std::string("its ") + NameOf(colours) +
             " colours were turned into sRGB through its colour profile";
}

ColourSettling::~ColourSettling() = default;

bool ColourSettling::InksToRgb(std::uint8_t* row, std::size_t width) {
    if (!m_conversion) {
        const bool inverted = m_colours == DecodedColours::kInvertedInks;
        for (std::size_t x = 0; x < width; ++x, row += 4) {
            const unsigned k = inverted ? row[3] : 255u - row[3];
            // The light an ink leaves times the light black leaves, with 127 added so that the
            // division rounds to the nearest. Plain inks of 55 with black at 51 leave 200 and 204:
            // (200 * 204 + 127) / 255 = 160. Black was read into k beforehand, since row[3]
            // becomes alpha.
            for (int c = 0; c < 3; ++c) {
                const unsigned light = inverted ? row[c] : 255u - row[c];
                row[c] = static_cast<std::uint8_t>((light * k + 127) / 255);
            }
            row[3] = 255;
        }
        return true;
    }
    // Three bytes a pixel come out where four go in, so the result gets a buffer of its own before
    // it is spread back over the row. The buffer grows to the widest row seen and is kept for the
    // next.
    if (m_scratch.size() < width * 3) {
        try {
            m_scratch.resize(width * 3);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    cmsDoTransform(m_conversion->transform.get(), row, m_scratch.data(),
                   static_cast<cmsUInt32Number>(width));
    const std::uint8_t* rgb = m_scratch.data();
    for (std::size_t x = 0; x < width; ++x, row += 4, rgb += 3) {
        std::memcpy(row, rgb, 3);
        row[3] = 255;
    }
    return true;
}

void ColourSettling::SettleRow(std::uint8_t* row, std::size_t width) const {
    if (!m_conversion || m_colours != DecodedColours::kGrey) return;
    for (std::size_t i = 0; i < width; ++i, row += 4) {
        // Red serves as the index because the three channels of a grey pixel are equal. Three
        // bytes are copied, so alpha stays as it was.
        std::memcpy(row, m_conversion->grey[row[0]].data(), 3);
    }
}

std::vector<std::uint8_t> ColourSettling::SettledProfile() const {
    return m_keep ? m_profile : std::vector<std::uint8_t>{};
}

void ColourSettling::Settle(Picture& picture) {
    if (picture.rows) SettleRow(picture.rows.get(), picture.Bytes() / 4);
    if (m_conversion) {
        // The pixels are sRGB now: what described them before no longer does.
        picture.colourChunks = {};
    }
    // A kept profile is moved out, not copied: SettledProfile has to be asked before this, and one
    // object settles one picture.
    picture.iccProfile = m_keep ? std::move(m_profile) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ProfileOfRgbPixels(std::vector<std::uint8_t> profile) {
    if (profile.empty()) return profile;
    // With kRgb no conversion is ever kept, so Settle changes no pixels and the picture only
    // carries the profile out.
    ColourSettling settling(std::move(profile), DecodedColours::kRgb);
    Picture nothing;
    settling.Settle(nothing);
    return std::move(nothing.iccProfile);
}

}  // namespace quellix
