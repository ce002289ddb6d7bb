// What each animated kind's writer does once the frames are checked against
// their shape: the seam between AnimationEncoder and the kinds.
#pragma once

#include <cstdint>
#include <memory>

#include "image/AnimationEncoding.h"

namespace quellix {

class AnimationFrames {
public:
    virtual ~AnimationFrames() = default;
    // The next frame: its size and transparency are the shape's, and it is
    // one of the shape's frames (`index` from 0).
    virtual bool Add(const RowSource& rows, std::uint32_t index, std::uint32_t milliseconds) = 0;
    // Every frame was added.
    virtual bool Finish() = 0;
};

// The sink only ever gets bytes while the call that hands them over runs.
std::unique_ptr<AnimationFrames> StartApng(const AnimationShape& shape,
                                           const EncodeOptions& options, const ByteSink& sink);
std::unique_ptr<AnimationFrames> StartWebpAnimation(const AnimationShape& shape,
                                                    const EncodeOptions& options,
                                                    const ByteSink& sink);
std::unique_ptr<AnimationFrames> StartGif(const AnimationShape& shape, const EncodeOptions& options,
                                          const ByteSink& sink);

}  // namespace quellix
