/*
 * Walks a GIF's records with giflib, which pulls its bytes through the static Read callback. After
 * a successful Open, callers alternate NextImage with one Draw or Skip: the image's data must be
 * used up before giflib can find the next record. Extensions met on the way fill m_control,
 * m_loops and m_profile. The first failure stays in m_fault, and Refusal turns it into the message
 * for the user.
 */
#include "image/GifStream.h"

#include <array>
#include <cstring>
#include <limits>

#include "image/PictureDecoders.h"
#include "image/PictureMessages.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/GifLibrary.h"

namespace quellix {
namespace {

// Rows decoded between two questions to the observer.
constexpr std::int64_t kBandRows = 32;

// The rows of an image in the order the file holds them: top to bottom, or
// in an interlaced image's four passes (every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1).
class InterlacedRowOrder {
public:
    InterlacedRowOrder(bool interlaced, std::int32_t height)
        : m_interlaced(interlaced), m_height(height) {
        Settle();
    }
    std::int32_t Row() const { return m_row; }
    // With 5 rows the order is 0, 4, 2, 1, 3. With 3 rows it is 0, 2, 1: the second pass would
    // start at row 4, so Settle goes straight on to the third.
    void Advance() {
        m_row += m_interlaced ? kStep[m_pass] : 1;
        Settle();
    }

private:
    static constexpr std::array<std::int32_t, 4> kStart{0, 4, 2, 1};
    static constexpr std::array<std::int32_t, 4> kStep{8, 8, 4, 2};

    // Past the last row of a pass, on to the first of the next one that has any.
    void Settle() {
        while (m_interlaced && m_row >= m_height && m_pass + 1 < 4) m_row = kStart[++m_pass];
    }

    bool m_interlaced;
    std::int32_t m_height;
    std::size_t m_pass = 0;
    std::int32_t m_row = 0;
};

}  // namespace

GifStream::GifStream(ByteSource& source, bool keepProfile)
    : m_cursor(source), m_keepProfile(keepProfile) {}

GifStream::~GifStream() {
    int error = 0;
    // m_gif is null when Open failed or was never called.
    if (m_gif) DGifCloseFile(m_gif, &error);
}

// giflib hands back the pointer given to DGifOpen as UserData. This already runs inside DGifOpen,
// before m_gif is set, so it must not use m_gif.
int GifStream::Read(GifFileType* gif, GifByteType* to, int count) {
    auto& self = *static_cast<GifStream*>(gif->UserData);
    if (count <= 0) return 0;
    const std::size_t got = self.m_cursor.Read(to, static_cast<std::size_t>(count));
    // giflib sees only a short count. Whether the source failed or the file just ended is noted
    // here, before giflib's own vaguer error reaches FailGif.
    if (got < static_cast<std::size_t>(count) && self.m_fault == Fault::kNone) {
        self.m_fault = self.m_cursor.Source().Failed() ? Fault::kSource : Fault::kCut;
    }
    return static_cast<int>(got);
}

bool GifStream::Fail(Fault fault) {
    if (m_fault == Fault::kNone) m_fault = fault;
    return false;
}

bool GifStream::FailGif() {
    // A short read already said why; otherwise giflib's own error.
    return Fail(m_gif && m_gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? Fault::kMemory
                                                                  : Fault::kDamaged);
}

bool GifStream::Open() {
    int error = 0;
    m_gif = DGifOpen(this, Read, &error);
    // Without a GifFileType there is no Error field to look at, so the reason comes from the local
    // error instead of through FailGif.
    if (!m_gif) return Fail(error == D_GIF_ERR_NOT_ENOUGH_MEM ? Fault::kMemory : Fault::kDamaged);
    if (m_gif->SWidth <= 0 || m_gif->SHeight <= 0) return Fail(Fault::kDamaged);
    return true;
}

std::int32_t GifStream::ScreenWidth() const { return m_gif->SWidth; }
std::int32_t GifStream::ScreenHeight() const { return m_gif->SHeight; }

GifStream::Step GifStream::NextImage(GifImage& image) {
    // Once ended, further calls give kEnd without asking giflib to read again.
    if (m_ended) return Step::kEnd;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(m_gif, &type) == GIF_ERROR) {
            // A failing source is not an end: only a file that ran out, or an unknown record byte
            // with no read fault, may count as one.
            const bool atEnd = m_fault == Fault::kCut ||
                               (m_fault == Fault::kNone && m_gif->Error == D_GIF_ERR_WRONG_RECORD);
            if (m_images > 0 && atEnd) {
                // The short read was a normal end after all; left in place, the fault would hide a
                // later one from Fail.
                m_fault = Fault::kNone;
                m_ended = true;
                return Step::kEnd;
            }
            FailGif();
            return Step::kFailed;
        }
        switch (type) {
            case TERMINATE_RECORD_TYPE:
                if (m_images == 0) {
                    Fail(Fault::kDamaged);
                    return Step::kFailed;
                }
                m_ended = true;
                return Step::kEnd;
            case EXTENSION_RECORD_TYPE:
                if (!ReadExtension()) return Step::kFailed;
                break;
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageHeader(m_gif) == GIF_ERROR) {
                    FailGif();
                    return Step::kFailed;
                }
                const GifImageDesc& desc = m_gif->Image;
                // The control extension's values come first and the descriptor's rectangle is laid
                // over them. Clearing m_control makes them count for one image: a second image
                // without its own extension gets delay 0 and transparent -1.
                image = m_control;
                m_control = {};
                image.left = desc.Left;
                image.top = desc.Top;
                image.width = desc.Width;
                image.height = desc.Height;
                image.interlaced = desc.Interlace;
                ++m_images;
                return Step::kImage;
            }
            default:
                Fail(Fault::kDamaged);
                return Step::kFailed;
        }
    }
}

bool GifStream::ReadExtension() {
    int code = 0;
    GifByteType* block = nullptr;  // its length, then its bytes; null: no more
    if (DGifGetExtension(m_gif, &code, &block) == GIF_ERROR) return FailGif();
    enum class Then { kNothing, kLoops, kProfile } then = Then::kNothing;
    // The first block names an application extension, the later ones carry its data. Reading goes
    // on until block is null even for extensions of no interest, so that giflib stands at the next
    // record.
    for (bool first = true; block; first = false) {
        const std::size_t length = block[0];
        const GifByteType* data = block + 1;
        if (first && code == GRAPHICS_EXT_FUNC_CODE) {
            GraphicsControlBlock control;
            // A control block of the wrong length is refused by giflib and leaves m_control as it
            // was.
            if (DGifExtensionToGCB(length, data, &control) == GIF_OK) {
                m_control.disposal = control.DisposalMode <= DISPOSE_PREVIOUS
                                         ? control.DisposalMode
                                         : DISPOSAL_UNSPECIFIED;
                m_control.delay = control.DelayTime;
                m_control.transparent = control.TransparentColor;
            }
        } else if (first && code == APPLICATION_EXT_FUNC_CODE && length == 11) {
            if (std::memcmp(data, "NETSCAPE2.0", 11) == 0 ||
                std::memcmp(data, "ANIMEXTS1.0", 11) == 0) {
                then = Then::kLoops;
            } else if (m_keepProfile && m_images == 0 &&
                       std::memcmp(data, "ICCRGBG1012", 11) == 0) {
                then = Then::kProfile;
                // A second profile extension replaces the first instead of being appended to it.
                m_profile.clear();
            }
        } else if (then == Then::kLoops && length >= 3 && data[0] == 1) {
            // Low byte first: data 1, 5, 0 gives 5, and 1, 0, 1 gives 256.
            m_loops = static_cast<std::uint32_t>(data[1] | data[2] << 8);
        } else if (then == Then::kProfile) {
            m_profile.insert(m_profile.end(), data, data + length);
        }
        if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR) return FailGif();
    }
    return true;
}

// Reads the compressed blocks up to the empty one that ends the image, without unpacking them. It
// also works after some rows were decoded, going on from the block giflib reached.
bool GifStream::DrainImage() {
    GifByteType* block = nullptr;
    do {
        if (DGifGetCodeNext(m_gif, &block) == GIF_ERROR) return FailGif();
    } while (block);
    return true;
}

bool GifStream::Skip() { return DrainImage(); }

bool GifStream::Draw(const GifImage& image, FrameCanvas& canvas) {
    // The image's own colour map goes before the screen's. It is taken from giflib's current
    // image, so `image` must be the one NextImage gave last.
    const ColorMapObject* map = m_gif->Image.ColorMap ? m_gif->Image.ColorMap : m_gif->SColorMap;
    if (!map) return Fail(Fault::kDamaged);
    // An image without area still has data blocks to pass over.
    if (image.width <= 0 || image.height <= 0) return DrainImage();
    // Decoding costs the image's own size, whatever part of it shows: the
    // same rule as a picture's.
    if (static_cast<std::uint64_t>(image.width) * 4 * static_cast<std::uint64_t>(image.height) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        // For a square image the limit falls between 23170 and 23171 pixels a side.
        return Fail(Fault::kTooLarge);
    }

    // With all 256 entries filled, any byte giflib returns is a valid index below.
    std::array<std::array<std::uint8_t, 4>, 256> colours;
    colours.fill({0, 0, 0, 255});
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        colours[static_cast<std::size_t>(i)] = {c.Red, c.Green, c.Blue, 255};
    }

    // The image's rows 0 to rowsOn - 1 land on the screen (a GIF's offsets
    // are never negative), and its columns from 0 to visible.width - 1.
    const CanvasRect visible = canvas.Clip(image.left, image.top, image.width, image.height);
    const std::int32_t rowsOn = visible.Empty() ? 0 : visible.height;
    // The last row in the file's order that lands on the screen: the rest
    // is passed over undecoded.
    std::int64_t lastNeeded = -1;
    if (rowsOn > 0 && !image.interlaced) {
        lastNeeded = rowsOn - 1;
    } else if (rowsOn > 0) {
        // For 16 rows with 4 on the screen, rows 0, 2, 1 and 3 come at positions 0, 4, 8 and 9, so
        // lastNeeded is 9 and six rows stay undecoded.
        InterlacedRowOrder order(true, image.height);
        for (std::int64_t i = 0; i < image.height; ++i, order.Advance()) {
            if (order.Row() < rowsOn) lastNeeded = i;
        }
    }
    if (lastNeeded < 0) return DrainImage();

    const auto width = static_cast<std::size_t>(image.width);
    if (m_lineBytes < width) {
        m_line = TryAllocateArray<std::uint8_t>(width);
        // Set to 0 when the allocation fails, so a later call can't take the old size for a buffer
        // that is gone.
        m_lineBytes = m_line ? width : 0;
        if (!m_line) return Fail(Fault::kMemory);
    }
    InterlacedRowOrder order(image.interlaced, image.height);
    for (std::int64_t i = 0; i <= lastNeeded; ++i, order.Advance()) {
        // Cancelling is kept as kSource, which makes Refusal build its answer from the source.
        if (i % kBandRows == 0 && m_cursor.Source().CancelRequested()) return Fail(Fault::kSource);
        if (DGifGetLine(m_gif, m_line.get(), image.width) == GIF_ERROR) return FailGif();
        const std::int32_t y = order.Row();
        // The row had to be decoded all the same, as later rows depend on the compressed data
        // before them.
        if (y >= rowsOn) continue;
        std::uint8_t* to = canvas.At(visible.left, visible.top + y);
        const std::uint8_t* from = m_line.get();
        for (std::int32_t x = 0; x < visible.width; ++x, to += 4, ++from) {
            // With transparent at -1 no byte matches, and every pixel is written.
            if (*from == image.transparent) continue;
            std::memcpy(to, colours[*from].data(), 4);
        }
    }
    // On the image's last row DGifGetLine itself reads up to the closing empty block. Draining
    // again would eat into the next record, so it is done only when rows were left.
    return lastNeeded + 1 == image.height || DrainImage();
}

PictureRead GifStream::Refusal() const {
    switch (m_fault) {
        case Fault::kCut:
            return RefusedRead(kGifCutMessage);
        case Fault::kTooLarge:
            return RefusedRead(kTooLargeMessage);
        case Fault::kMemory:
            return RefusedRead(kOutOfMemoryMessage);
        case Fault::kSource:
        case Fault::kDamaged:
        case Fault::kNone:
            break;
    }
    return SourceRefusal(m_cursor.Source(), kGifDamagedMessage);
}

}  // namespace quellix
