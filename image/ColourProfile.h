// One rule for the colour profile of every picture read here: it stays with
// the picture only where it describes the pixels the reader leaves. Grey
// and ink (CMYK) pixels are turned into sRGB through a profile made for
// them, which then goes (the picture is sRGB, as pictures without a profile
// are taken to be); a profile that lcms2 cannot open or build a conversion
// from, or one made for other pixels than the picture's, is left out. The
// readers decode; this decides, and says what it did for --verbose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/Picture.h"

namespace quellix {

// What a reader's decoded pixels are, as far as their colours go.
enum class DecodedColours {
    kRgb,
    kGrey,          // red, green and blue equal
    kInks,          // four inks a pixel, 0: none, 255: full
    kInvertedInks,  // the same stored inverted, as Adobe's CMYK JPEGs are
};

class ColourSettling {
public:
    // `profile`: the file's profile, as it held it; empty: none.
    ColourSettling(std::vector<std::uint8_t> profile, DecodedColours colours);
    ~ColourSettling();
    ColourSettling(const ColourSettling&) = delete;
    ColourSettling& operator=(const ColourSettling&) = delete;

    // `width` pixels of four inks (C, M, Y, K) to red, green, blue and alpha
    // 255, in place: through the profile where it is one of inks, plainly
    // otherwise (each ink takes its share of the light, black of all three).
    // False when memory for the row is short.
    bool InksToRgb(std::uint8_t* row, std::size_t width);

    // Grey pixels through a grey profile, in place; the picture's profile
    // and colour chunks then those that describe what it holds.
    void Settle(Picture& picture);

    // What Settle does to a picture's pixels, for `width` pixels of one RGBA
    // row, in place: grey through a grey profile; nothing otherwise. For
    // pictures made row by row (an animation's frames).
    void SettleRow(std::uint8_t* row, std::size_t width) const;
    // The profile Settle leaves on a picture (empty: none).
    std::vector<std::uint8_t> SettledProfile() const;

    // What was done with the profile, for --verbose; empty when it stayed or
    // there was none.
    const std::string& Note() const { return m_note; }

private:
    struct Conversion;

    DecodedColours m_colours;
    std::vector<std::uint8_t> m_profile;
    bool m_keep = false;
    std::unique_ptr<Conversion> m_conversion;
    std::vector<std::uint8_t> m_scratch;
    std::string m_note;
};

// The same rule for RGB pixels that stay as they are (the frames of an
// animation): `profile` kept where it describes them, left out otherwise.
std::vector<std::uint8_t> ProfileOfRgbPixels(std::vector<std::uint8_t> profile);

}  // namespace quellix
