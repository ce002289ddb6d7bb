// The frame readers' common part: the sticky end of a reader that failed,
// the source each holds, and the kind told by the first bytes.
#include "image/AnimationReader.h"

#include <cerrno>

#include "image/AnimationDecoders.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"

namespace quellix {

// Opens an animation from a path or from bytes in memory and hands out its frames one call at a
// time. Both openings fill a HeldSource, whose head picks the kind's opener; that opener takes
// over the source. Refusals met on the way are turned from PictureRead into AnimationOpen.
// Afterwards Next checks for an earlier stop, then for the frame count, and only then calls the
// kind's ReadFrame.
FrameRead AnimationReader::Next() {
    if (m_stopped) return *m_stopped;
    // The end needs no storing: m_given no longer changes, so with 3 frames the fourth call and
    // later ones all land here.
    if (m_given >= m_info.frames) {
        FrameRead end;
        end.outcome = FrameRead::Outcome::kEnd;
        return end;
    }
    FrameRead read = ReadFrame();
    if (read.Given()) {
        ++m_given;
    } else {
        m_stopped = read;
    }
    return read;
}

HeldSource::HeldSource(const PictureReadOptions& options) : m_options(options) {}

PictureRead HeldSource::OpenFile(const std::filesystem::path& path, const PreadvFunction& reader) {
    if (m_options.observer.Cancelled()) return CancelledRead();
    m_reader = reader;
    m_file.emplace(path);
    if (!m_file->IsOpen()) return RefusedRead(m_file->Refusal());
    const ssize_t got = m_file->ReadHead(m_reader, m_head);
    // errno is taken at once, before another call can overwrite it.
    if (got < 0) return RefusedRead(CannotReadMessage(errno));
    if (got == 0) return RefusedRead(kEmptyFileMessage);
    // Only the bytes really read count as the head: a 10-byte file gives a head of 10, not the
    // whole array.
    m_source.emplace(*m_file, m_reader, m_options.observer,
                     std::span<const std::uint8_t>(m_head.data(), static_cast<std::size_t>(got)));
    return LoadedRead({});
}

// Checks nothing itself: OpenAnimationBytes has already turned away cancelled and empty input.
void HeldSource::UseBytes(std::span<const std::uint8_t> bytes) {
    m_source.emplace(bytes, m_options.observer, ByteSource::kLargestHead);
}

AnimationOpen RefusedOpen(const PictureRead& read) {
    AnimationOpen open;
    // Anything but a cancellation becomes a refusal, so the result never counts as opened.
    open.outcome = read.outcome == PictureRead::Outcome::kCancelled
                       ? PictureRead::Outcome::kCancelled
                       : PictureRead::Outcome::kRefused;
    open.message = read.message;
    return open;
}

FrameRead RefusedFrame(const PictureRead& read) {
    FrameRead frame;
    frame.outcome = read.outcome == PictureRead::Outcome::kCancelled
                        ? FrameRead::Outcome::kCancelled
                        : FrameRead::Outcome::kRefused;
    frame.message = read.message;
    return frame;
}

namespace {

AnimationOpen OpenHeld(std::unique_ptr<HeldSource> held) {
    // An unrecognised head falls in with BMP, and so gets the same refusal as the still-only
    // kinds.
    switch (SniffPictureKind(held->Source().Head()).value_or(PictureKind::Bmp)) {
        case PictureKind::Gif:
            return OpenGifFrames(std::move(held));
        case PictureKind::Png:
            return OpenPngFrames(std::move(held));
        case PictureKind::Webp:
            return OpenWebpFrames(std::move(held));
        case PictureKind::Bmp:
        case PictureKind::Jpeg:
        case PictureKind::Tiff:
            break;
    }
    return RefusedOpen(RefusedRead(kAnimationUnknownKindMessage));
}

}  // namespace

AnimationOpen OpenAnimationFile(const std::filesystem::path& path, const PreadvFunction& reader,
                                const PictureReadOptions& options) {
    auto held = std::make_unique<HeldSource>(options);
    if (const PictureRead opened = held->OpenFile(path, reader); !opened.Loaded()) {
        return RefusedOpen(opened);
    }
    return OpenHeld(std::move(held));
}

AnimationOpen OpenAnimationBytes(std::span<const std::uint8_t> file,
                                 const PictureReadOptions& options) {
    // Cancellation is asked first, as in OpenFile, so a cancelled opening of empty bytes reports
    // the cancellation.
    if (options.observer.Cancelled()) return RefusedOpen(CancelledRead());
    if (file.empty()) return RefusedOpen(RefusedRead(kEmptyFileMessage));
    auto held = std::make_unique<HeldSource>(options);
    held->UseBytes(file);
    return OpenHeld(std::move(held));
}

}  // namespace quellix
