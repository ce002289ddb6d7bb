// Animations read a frame at a time, beside the still readers: GIF, WebP and
// PNG files, animated or not (a still is one frame). Opening says what the
// whole animation is (its canvas, frame count, loop count, whether any frame
// can be transparent); then each call gives the next frame as the whole
// canvas a viewer shows at that moment, composited by the kind's own rules,
// with the time it is shown:
//   GIF   each image drawn at its place, its transparent index showing what
//         was there; afterwards disposed of to the transparent background or
//         to the canvas from before it, as its control extension says; the
//         delay in hundredths of a second.
//   PNG   animated PNG's frames (acTL, fcTL, fdAT, our own parsing with their
//         checksums), each decoded by libpng as a PNG of the frame's own
//         size, laid on the canvas by its blend_op (source or over) and
//         disposed of by its dispose_op (none, background, previous); a PNG
//         without acTL is one frame, its default image.
//   WebP  libwebp's animation decoder, which composites and keeps its own
//         canvases; a file without alpha is opaque, as its still is.
// A frame's time is what the file says, 0 included: how to show a frame of
// no time is the player's choice. Frames are as the file composes them: an
// EXIF orientation, which the still readers apply, turns none of them.
//
// Memory: the canvas, and for frames disposed of to what was before them the
// part of the canvas they cover; nothing grows with the frame count. A file
// is read through the one piece reader (ByteSource): GIF and PNG a piece at a
// time (their structure walked once on opening, to count the frames and say
// whether any can be transparent, then once more as the frames are read),
// WebP whole, as libwebp reads it. Sizes, frame counts and chunk lengths are
// judged before anything is allocated for them, in the still readers' words.
// Plain C++, no toolkit, no GL; an opened animation is read on one thread at
// a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "seams/FileRead.h"

namespace quellix {

// More frames than this are refused: past it, a file is hours long at the
// fastest rate players show.
inline constexpr std::uint32_t kMostAnimationFrames = 100000;

// What an opened animation is, before any frame is read.
struct AnimationInfo {
    PictureKind kind = PictureKind::Png;
    // The canvas every frame fills.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // At least 1.
    std::uint32_t frames = 1;
    // As the file holds it, 0 for ever; nothing when it holds none (a still,
    // a GIF that plays once). Players differ on whether it counts plays or
    // repeats.
    std::optional<std::uint32_t> loops;
    // True when no frame can have a pixel that is not wholly opaque.
    bool opaque = false;
    // Whether the frames lost detail in coding (lossy WebP).
    bool lossy = false;

    bool IsAnimation() const { return frames > 1; }
};

struct FrameRead {
    // kEnd: every frame was given.
    enum class Outcome { kFrame, kEnd, kRefused, kCancelled };
    Outcome outcome = Outcome::kRefused;
    // How long the frame is shown.
    std::uint32_t milliseconds = 0;
    // Why refused, in the words the user is shown.
    std::string message;

    bool Given() const { return outcome == Outcome::kFrame; }
};

class AnimationReader {
public:
    virtual ~AnimationReader() = default;
    AnimationReader(const AnimationReader&) = delete;
    AnimationReader& operator=(const AnimationReader&) = delete;

    const AnimationInfo& Info() const { return m_info; }

    // Draws the next frame: Canvas() then holds it. Once a frame is refused
    // or cancelled, every later call says the same.
    FrameRead Next();
    // How many frames Next gave.
    std::uint32_t FramesGiven() const { return m_given; }

    // The frame Next gave last: Info()'s size, Rgba32 rows from the bottom
    // up, opaque as Info() says, the file's ICC profile. It stays the
    // reader's, and changes with the next call.
    virtual const Picture& Canvas() const = 0;

protected:
    explicit AnimationReader(const AnimationInfo& info) : m_info(info) {}
    // The next frame; only called while frames remain.
    virtual FrameRead ReadFrame() = 0;

private:
    AnimationInfo m_info;
    std::uint32_t m_given = 0;
    std::optional<FrameRead> m_stopped;
};

struct AnimationOpen {
    PictureRead::Outcome outcome = PictureRead::Outcome::kRefused;
    std::unique_ptr<AnimationReader> reader;  // when opened
    std::string message;                      // why refused

    bool Opened() const { return outcome == PictureRead::Outcome::kLoaded; }
};

// The kind is told by the file's first bytes. The options' observer hears
// the reads and can cancel them, on opening and at every frame, for as long
// as the reader lives; a canvas past the largest side is refused on opening.
AnimationOpen OpenAnimationFile(const std::filesystem::path& path, const PreadvFunction& reader,
                                const PictureReadOptions& options = {});
// The same over a whole file in memory, which must outlive the reader (so a
// vector about to go cannot be given).
AnimationOpen OpenAnimationBytes(std::span<const std::uint8_t> file,
                                 const PictureReadOptions& options = {});
AnimationOpen OpenAnimationBytes(std::vector<std::uint8_t>&& file,
                                 const PictureReadOptions& options = {}) = delete;

inline constexpr std::string_view kAnimationUnknownKindMessage =
    "The file is not an animation this program reads: it is not a GIF, PNG or WebP file.";
inline constexpr std::string_view kTooManyFramesMessage =
    "The animation has more frames than this program reads.";

}  // namespace quellix
