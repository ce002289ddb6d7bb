// libFuzzer entry for the picture reader over every kind: each input goes to
// DecodePictureBytes with a largest side of 1024 pixels (so that a header
// promising a huge picture is refused before its buffer, and runs stay
// quick), through the file-reading path (from a file, through a read seam
// that hands over a few bytes at a time, is interrupted now and then and, for
// some inputs, fails from some offset on), and to the frame reader of
// animations, whose first 64 frames are read. A picture that loads is then
// written as PNG, JPEG, WebP and TIFF with its colour profile and chunks, and
// read back. Any result a sound reader or writer could not give aborts, so
// that libFuzzer keeps the input: a picture of another kind than its bytes
// announce, of a size past the limit, whose buffer is not exactly its rows,
// that calls itself opaque with a transparent pixel; a refusal without a
// message or with pixels left behind; a file read that differs from the same
// bytes in memory but by the read error it was given; colour information that
// does not come back as it was written; a frame whose canvas is not the
// animation's, more frames than it said, a first frame other than the still
// where both are the same picture.
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "image/AnimationReader.h"
#include "image/PictureEncoding.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "image/RowSource.h"

namespace {

constexpr std::int32_t kLargestSide = 1024;
// The corner of a read picture that is written again: enough for every
// kind's blocks, small enough to stay quick.
constexpr std::int32_t kWrittenSide = 40;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_picture: broken: %s\n", what);
    std::abort();
}

void CheckPicture(const quellix::Picture& picture, std::span<const std::uint8_t> input) {
    Check(picture.width > 0 && picture.height > 0, "loaded with a size that is not positive");
    Check(picture.width <= kLargestSide && picture.height <= kLargestSide,
          "loaded past the largest side");
    const std::optional<quellix::PictureKind> kind =
        quellix::SniffPictureKind(input.first(std::min<std::size_t>(input.size(), 138)));
    Check(kind && *kind == picture.kind, "loaded as another kind than its bytes announce");
    const bool bmp = picture.kind == quellix::PictureKind::Bmp;
    Check(picture.layout == (bmp ? quellix::PixelLayout::Bgr24 : quellix::PixelLayout::Rgba32),
          "loaded into the wrong layout");
    Check(picture.rows != nullptr, "loaded without pixels");
    Check(__sanitizer_get_ownership(picture.rows.get()) != 0, "pixels are not one heap block");
    Check(__sanitizer_get_allocated_size(picture.rows.get()) == picture.Bytes(),
          "buffer is not height x stride bytes");
    const volatile std::uint8_t last = picture.rows[picture.Bytes() - 1];  // ASan: an overrun shows
    (void)last;
    if (bmp) {
        Check(picture.opaque && !picture.lossy, "a BMP transparent or lossy");
        return;
    }
    if (picture.opaque) {
        for (std::size_t i = 3; i < picture.Bytes(); i += 4) {
            Check(picture.rows[i] == 255, "opaque, yet a pixel is transparent");
        }
    }
}

constexpr std::uint32_t kFramesRead = 64;

bool Holds(std::span<const std::uint8_t> input, std::string_view text) {
    return std::search(input.begin(), input.end(), text.begin(), text.end()) != input.end();
}

// Whether the still reader and the first frame show the same picture: a
// GIF's first image; a PNG or WebP of one frame with no EXIF orientation to
// turn the still.
bool StillIsTheFirstFrame(const quellix::AnimationInfo& info, std::span<const std::uint8_t> input) {
    if (info.kind == quellix::PictureKind::Gif) return true;
    return info.frames == 1 && !Holds(input, "eXIf") && !Holds(input, "EXIF");
}

void CheckAnimation(std::span<const std::uint8_t> input, const quellix::PictureReadOptions& options,
                    const quellix::PictureRead& still) {
    const quellix::AnimationOpen open = quellix::OpenAnimationBytes(input, options);
    if (!open.Opened()) {
        Check(open.outcome == quellix::PictureRead::Outcome::kRefused,
              "cancelled without being asked");
        Check(!open.message.empty(), "an animation refused without a message");
        Check(open.reader == nullptr, "refused, yet a reader returned");
        return;
    }
    Check(open.message.empty(), "a message for an animation that opened");
    quellix::AnimationReader& reader = *open.reader;
    const quellix::AnimationInfo info = reader.Info();
    Check(info.width > 0 && info.height > 0 && info.width <= kLargestSide &&
              info.height <= kLargestSide,
          "a canvas of no size or past the largest side");
    Check(info.frames >= 1 && info.frames <= quellix::kMostAnimationFrames,
          "a frame count out of bounds");
    const std::optional<quellix::PictureKind> kind =
        quellix::SniffPictureKind(input.first(std::min<std::size_t>(input.size(), 138)));
    Check(kind && *kind == info.kind, "an animation of another kind than its bytes announce");
    for (std::uint32_t k = 0; k < std::min(info.frames, kFramesRead); ++k) {
        const quellix::FrameRead frame = reader.Next();
        if (!frame.Given()) {
            Check(frame.outcome == quellix::FrameRead::Outcome::kRefused,
                  "a frame cancelled or missing before the count said");
            Check(!frame.message.empty(), "a frame refused without a message");
            Check(reader.Next().outcome == frame.outcome, "a refused reader read on");
            return;
        }
        const quellix::Picture& canvas = reader.Canvas();
        Check(canvas.width == info.width && canvas.height == info.height &&
                  canvas.layout == quellix::PixelLayout::Rgba32 && canvas.rows != nullptr,
              "a frame that is not the animation's canvas");
        Check(canvas.opaque == info.opaque, "a frame not as opaque as the animation said");
        CheckPicture(canvas, input);
        if (k == 0 && still.Loaded() && StillIsTheFirstFrame(info, input) &&
            still.picture.width == canvas.width && still.picture.height == canvas.height) {
            Check(std::memcmp(still.picture.rows.get(), canvas.rows.get(), canvas.Bytes()) == 0,
                  "the first frame is not the still");
        }
    }
    if (info.frames <= kFramesRead) {
        Check(reader.Next().outcome == quellix::FrameRead::Outcome::kEnd,
              "more frames than the animation said");
    }
}

void CheckOutcome(const quellix::PictureRead& read, std::span<const std::uint8_t> input) {
    switch (read.outcome) {
        case quellix::PictureRead::Outcome::kLoaded:
            Check(read.message.empty(), "a message for a picture that loaded");
            CheckPicture(read.picture, input);
            break;
        case quellix::PictureRead::Outcome::kRefused:
            Check(!read.message.empty(), "refused without a message");
            Check(read.picture.rows == nullptr, "refused, yet pixels returned");
            break;
        case quellix::PictureRead::Outcome::kCancelled:
            Check(false, "cancelled without being asked");
    }
}

bool SameRead(const quellix::PictureRead& a, const quellix::PictureRead& b) {
    if (a.outcome != b.outcome || a.message != b.message || a.notes != b.notes) return false;
    if (!a.Loaded()) return true;
    const quellix::Picture& p = a.picture;
    const quellix::Picture& q = b.picture;
    return p.width == q.width && p.height == q.height && p.layout == q.layout &&
           p.opaque == q.opaque && p.kind == q.kind && p.lossy == q.lossy &&
           p.iccProfile == q.iccProfile && p.colourChunks == q.colourChunks &&
           std::memcmp(p.rows.get(), q.rows.get(), p.Bytes()) == 0;
}

// How the read seam behaves for an input: drawn from its bytes, so that a
// kept input does the same again.
struct ReadPlan {
    std::size_t most = 1;     // bytes a call hands over at most
    bool interrupts = false;  // every third call is interrupted
    bool fails = false;       // from `failAt` on, every call fails
    std::uint64_t failAt = 0;
};

ReadPlan PlanFor(std::span<const std::uint8_t> input) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t byte : input) hash = (hash ^ byte) * 1099511628211ull;
    ReadPlan plan;
    plan.most = std::size_t{1} << (hash % 19);  // 1 byte to 256 KiB
    plan.interrupts = (hash >> 8) % 2 == 0;
    plan.fails = (hash >> 9) % 4 == 0;
    plan.failAt = input.empty() ? 0 : (hash >> 16) % input.size();
    return plan;
}

// The input as a file: a memory file of this process, named through /proc.
std::string AsFile(std::span<const std::uint8_t> input) {
    static const int fd = ::memfd_create("fuzz_picture", MFD_CLOEXEC);
    Check(fd >= 0, "no memory file");
    Check(::ftruncate(fd, 0) == 0, "memory file not emptied");
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t n =
            ::pwrite(fd, input.data() + done, input.size() - done, static_cast<off_t>(done));
        Check(n > 0, "memory file not written");
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void CheckFileRead(const quellix::PictureRead& inMemory, std::span<const std::uint8_t> input,
                   const quellix::PictureReadOptions& options) {
    const ReadPlan plan = PlanFor(input);
    unsigned calls = 0;
    bool failed = false;
    const quellix::PreadvFunction reader = [&](int fd, const iovec* iov, int count,
                                               std::uint64_t offset) -> ssize_t {
        (void)count;
        if (plan.interrupts && ++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        if (plan.fails && offset >= plan.failAt) {
            failed = true;
            errno = EIO;
            return -1;
        }
        iovec one = iov[0];
        one.iov_len = std::min(one.iov_len, plan.most);
        if (plan.fails) {
            one.iov_len = std::min<std::uint64_t>(one.iov_len, plan.failAt - offset);
        }
        return ::preadv(fd, &one, 1, static_cast<off_t>(offset));
    };
    const quellix::PictureRead fromFile = quellix::ReadPictureFile(AsFile(input), reader, options);
    if (input.empty()) {
        Check(fromFile.message == quellix::kEmptyFileMessage, "an empty file not called empty");
        return;
    }
    CheckOutcome(fromFile, input);
    if (failed && !SameRead(fromFile, inMemory)) {
        Check(fromFile.message == quellix::CannotReadMessage(EIO),
              "a read error said otherwise than in the system's words");
        return;
    }
    Check(SameRead(fromFile, inMemory),
          "read from a file a little at a time, other than in memory");
}

// A corner of `picture`, in its layout, with its colour information.
quellix::Picture Corner(const quellix::Picture& picture) {
    quellix::Picture corner;
    corner.width = std::min(picture.width, kWrittenSide);
    corner.height = std::min(picture.height, kWrittenSide);
    corner.layout = picture.layout;
    corner.opaque = picture.opaque;
    corner.rows.reset(new std::uint8_t[corner.Bytes()]);
    for (std::int32_t y = 0; y < corner.height; ++y) {
        std::memcpy(corner.Row(y), picture.Row(y), corner.Stride());
    }
    return corner;
}

void CheckWrittenColours(const quellix::Picture& picture) {
    const quellix::Picture corner = Corner(picture);
    quellix::EncodeOptions options;
    options.iccProfile = picture.iccProfile;
    options.colourChunks = picture.colourChunks;
    options.lossless = true;
    options.threads = 1;
    for (const quellix::PictureFormat format :
         {quellix::PictureFormat::Png, quellix::PictureFormat::Jpeg, quellix::PictureFormat::Webp,
          quellix::PictureFormat::Tiff}) {
        std::vector<std::uint8_t> file;
        const bool written = quellix::WritePicture(quellix::PictureRows(corner), format, options,
                                                   [&](std::span<const std::uint8_t> b) {
                                                       file.insert(file.end(), b.begin(), b.end());
                                                       return true;
                                                   });
        Check(written, "a read picture could not be written");
        const quellix::PictureRead back = quellix::DecodePictureBytes(file);
        Check(back.Loaded(), "a written picture does not read again");
        if (format == quellix::PictureFormat::Png) {
            // libpng checks a profile more strictly than lcms2 and may drop it.
            Check(back.picture.iccProfile.empty() || back.picture.iccProfile == picture.iccProfile,
                  "a PNG's profile came back changed");
            const quellix::ColourChunks& chunks = back.picture.colourChunks;
            Check(chunks.gamma == picture.colourChunks.gamma &&
                      chunks.chromaticities == picture.colourChunks.chromaticities,
                  "a PNG's gamma or primaries came back changed");
            if (picture.iccProfile.empty()) {
                Check(chunks.srgbIntent == picture.colourChunks.srgbIntent,
                      "a PNG's sRGB chunk came back changed");
            }
            continue;
        }
        Check(back.picture.iccProfile == picture.iccProfile, "a profile came back changed");
        Check(back.notes.empty(), "a profile written out was not taken back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    quellix::PictureReadOptions options;
    options.maxSide = kLargestSide;
    options.tooLargeMessage = "past the largest side";
    const quellix::PictureRead read = quellix::DecodePictureBytes(input, options);
    CheckOutcome(read, input);
    CheckFileRead(read, input, options);
    if (read.Loaded()) CheckWrittenColours(read.picture);
    CheckAnimation(input, options, read);
    return 0;
}
