// A GIF file read through giflib's record by record functions, the part the
// still reader and the frame reader share: the logical screen, then one
// image after the other with what its graphics control extension says
// (delay, disposal, transparent index), each either drawn on a canvas or
// passed over without decoding. The loop count (NETSCAPE2.0 or ANIMEXTS1.0
// block) and an ICC profile (ICCRGBG1 block) are taken as they come by.
//
// Drawing follows what viewers show: the image at its place on the screen,
// clipped to it; its transparent index leaves the canvas as it was; an
// interlaced image's rows go to their places as they come; an index past the
// colour map is black. Rows wholly off the screen are not decoded. Every
// byte comes through one ByteCursor over the source; the observer is asked
// about cancelling between bands of rows.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "image/ByteCursor.h"
#include "image/FrameCanvas.h"
#include "image/PictureRead.h"
#include "image/PictureReadOptions.h"
#include "seams/Allocation.h"

namespace quellix {

// One image of the file, as its descriptor and control extension give it.
struct GifImage {
    // Its rectangle on the screen, as the file says (it may pass the edges).
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool interlaced = false;
    // The index that shows nothing, or -1.
    int transparent = -1;
    // DISPOSAL_UNSPECIFIED, DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS
    // (any other value counts as DISPOSAL_UNSPECIFIED).
    int disposal = DISPOSAL_UNSPECIFIED;
    // In hundredths of a second.
    int delay = 0;
};

class GifStream {
public:
    // Reads from the first byte of `source`; `keepProfile`: gather an ICC
    // profile met before the first image.
    GifStream(ByteSource& source, bool keepProfile);
    ~GifStream();
    GifStream(const GifStream&) = delete;
    GifStream& operator=(const GifStream&) = delete;

    // Reads the header and the screen descriptor with its colour map; false
    // on failure (Refusal says why).
    bool Open();
    std::int32_t ScreenWidth() const;
    std::int32_t ScreenHeight() const;

    enum class Step { kImage, kEnd, kFailed };
    // Reads on to the next image's descriptor. kEnd at the trailer, or once
    // an image was read, at the end of the file or at bytes that begin no
    // record (viewers show such files; encoders that leave off the trailer
    // are common).
    Step NextImage(GifImage& image);
    // Decodes the image NextImage found onto `canvas`; false on failure.
    bool Draw(const GifImage& image, FrameCanvas& canvas);
    // Passes over its data without decoding it; false on failure.
    bool Skip();

    // As the file says: nothing when it holds no loop count.
    std::optional<std::uint32_t> Loops() const { return m_loops; }
    std::vector<std::uint8_t>& Profile() { return m_profile; }
    std::uint32_t ImagesSeen() const { return m_images; }

    // Why the last call failed, in the user's words (or cancelled).
    PictureRead Refusal() const;

private:
    enum class Fault { kNone, kCut, kSource, kDamaged, kTooLarge, kMemory };

    static int Read(GifFileType* gif, GifByteType* to, int count);
    bool ReadExtension();
    bool DrainImage();
    // Keeps the first fault: false, for the caller to return.
    bool Fail(Fault fault);
    // giflib's error, when no short read said why first.
    bool FailGif();

    ByteCursor m_cursor;
    bool m_keepProfile;
    GifFileType* m_gif = nullptr;
    Fault m_fault = Fault::kNone;
    std::uint32_t m_images = 0;
    bool m_ended = false;
    std::optional<std::uint32_t> m_loops;
    std::vector<std::uint8_t> m_profile;
    // The control extension met since the last image, for the next one.
    GifImage m_control;
    PixelBuffer m_line;
    std::size_t m_lineBytes = 0;
};

}  // namespace quellix
