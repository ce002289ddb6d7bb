// Animations written a frame at a time, as the frames are rendered: animated
// PNG, animated WebP and GIF. The caller says up front what the frames are
// (their size, whether they may be transparent, how many), then gives each
// frame as a RowSource with the time it is shown, then finishes. The file's
// bytes go to a sink in order; a refused write stops everything at once.
//
// A frame is taken when it is given: nothing keeps its RowSource after the
// call. What a writer keeps between frames is bounded by a fixed number of
// frames whatever the frame count (PNG and GIF stream their frames out;
// WebP, whose container states its size first, keeps the compressed frames
// until the end, as the still WebP writer keeps its one).
//
// A one-frame WebP or GIF is written as a still, without a frame time; a
// WebP frame of 0 ms lasts 1 ms (its frames cannot be timeless).
//
// What each kind keeps:
//   PNG   every frame whole, exactly its pixels (8-bit RGB, or RGBA when the
//         frames may be transparent), the first as the default image; the
//         profile and the description as a still PNG holds them.
//   WebP  every frame whole, lossless under `lossless` (exactly its pixels),
//         else lossy at `quality`; the profile in ICCP, the description as
//         EXIF ImageDescription.
//   GIF   one palette of 256 colours made from the first frame for all of
//         them, with error diffusion; frames that may be transparent give one
//         of its entries to pixels with alpha under 128. Frame times in
//         hundredths of a second; the description in a comment, the profile
//         in an ICCRGBG1 application block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/PictureEncoding.h"

namespace quellix {

struct AnimationShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // False when frames may be transparent.
    bool opaque = true;
    // How many frames will be given.
    std::uint32_t frames = 0;
    // The loop count the file holds: 0 for ever. Players differ on whether
    // it counts plays or repeats, so it is written as given.
    std::uint32_t loops = 0;
};

// Nothing when `format` holds animations of that shape; otherwise why not
// ("BMP files hold no animation").
std::optional<std::string> AnimationRefusal(PictureFormat format, const AnimationShape& shape);

class AnimationFrames;

class AnimationEncoder {
public:
    // Writes nothing yet. An animation the format refuses fails its first
    // frame.
    AnimationEncoder(PictureFormat format, const AnimationShape& shape, EncodeOptions options,
                     ByteSink sink);
    ~AnimationEncoder();
    AnimationEncoder(const AnimationEncoder&) = delete;
    AnimationEncoder& operator=(const AnimationEncoder&) = delete;

    // Writes the next frame, shown for `milliseconds`. False when it could
    // not be (its size or transparency is not the shape's, it is one too
    // many, its rows could not be made, the sink refused bytes, memory ran
    // short) or an earlier call failed: then every later call is false too
    // and the sink is never called again.
    bool AddFrame(const RowSource& rows, std::uint32_t milliseconds);
    // Ends the file once every frame was given; false otherwise, as above.
    bool Finish();

private:
    bool Run(const std::function<bool()>& step);

    const AnimationShape m_shape;
    const EncodeOptions m_options;
    const ByteSink m_sink;
    bool m_refused = false;  // by the sink
    bool m_failed = false;
    std::uint32_t m_given = 0;
    std::unique_ptr<AnimationFrames> m_frames;
};

}  // namespace quellix
