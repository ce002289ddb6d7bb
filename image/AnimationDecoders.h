// What the frame readers of each kind share and how they are opened: the
// source they read from for as long as they live (the open file, its first
// bytes, and copies of the read seam and the options, which a ByteSource
// only refers to), and the turn of a still read's refusal into a frame's.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "image/AnimationReader.h"
#include "image/ByteSource.h"
#include "image/PictureFile.h"

namespace quellix {

class HeldSource {
public:
    explicit HeldSource(const PictureReadOptions& options);
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;

    // Opens `path` and reads its first bytes: loaded (with no picture), or
    // refused in the words every kind uses, or cancelled.
    PictureRead OpenFile(const std::filesystem::path& path, const PreadvFunction& reader);
    // Reads `bytes`, which outlive this source.
    void UseBytes(std::span<const std::uint8_t> bytes);

    ByteSource& Source() { return *m_source; }
    const PictureReadOptions& Options() const { return m_options; }

private:
    PictureReadOptions m_options;
    PreadvFunction m_reader;
    std::optional<PictureFile> m_file;
    std::array<std::uint8_t, ByteSource::kLargestHead> m_head{};
    std::optional<ByteSource> m_source;
};

// Each reads the file from its first byte; the source's head is at least 12 bytes
// where the file has them.
AnimationOpen OpenGifFrames(std::unique_ptr<HeldSource> source);
AnimationOpen OpenPngFrames(std::unique_ptr<HeldSource> source);
AnimationOpen OpenWebpFrames(std::unique_ptr<HeldSource> source);

// A still read's refusal (or cancel), as an opening's or a frame's.
AnimationOpen RefusedOpen(const PictureRead& read);
FrameRead RefusedFrame(const PictureRead& read);
inline FrameRead GivenFrame(std::uint32_t milliseconds) {
    FrameRead read;
    read.outcome = FrameRead::Outcome::kFrame;
    read.milliseconds = milliseconds;
    return read;
}
inline AnimationOpen OpenedAnimation(std::unique_ptr<AnimationReader> reader) {
    AnimationOpen open;
    open.outcome = PictureRead::Outcome::kLoaded;
    open.reader = std::move(reader);
    return open;
}

}  // namespace quellix
