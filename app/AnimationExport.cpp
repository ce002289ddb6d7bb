#include "app/AnimationExport.h"

#include <algorithm>
#include <atomic>

#include "app/StartOptions.h"
#include "displace/DisplacedRows.h"
#include "image/AnimationEncoding.h"
#include "image/RowSource.h"
#include "seams/AtomicFile.h"

namespace quellix {
namespace {

// One frame's displaced rows as the encoder takes them, telling `progress`
// how far the whole animation has come and stopping once it is cancelled.
class FrameRows final : public RowSource {
public:
    FrameRows(const RowSource& rows, const WorkProgress* progress, std::uint64_t rowsBefore,
              std::uint64_t rowsInAll)
        : m_rows(rows), m_progress(progress), m_before(rowsBefore), m_all(rowsInAll) {}

    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        if (Cancelled(m_progress)) return false;
        if (!m_rows.Fill(y, count, out, stride)) return false;
        const std::uint64_t made = m_made += static_cast<std::uint64_t>(count);
        if (m_progress && m_progress->report) m_progress->report(m_before + made, m_all);
        return true;
    }

    static bool Cancelled(const WorkProgress* progress) {
        return progress && progress->cancelled && progress->cancelled();
    }

private:
    const RowSource& m_rows;
    const WorkProgress* m_progress;
    const std::uint64_t m_before;
    const std::uint64_t m_all;
    mutable std::atomic<std::uint64_t> m_made{0};
};

// round(numerator / denominator), halves up, for non-negative numbers.
std::uint64_t Rounded(std::uint64_t numerator, std::uint64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

std::uint32_t FrameMilliseconds(PictureFormat format, int framesPerSecond, std::uint32_t frame) {
    const std::uint64_t fps = static_cast<std::uint64_t>(std::max(framesPerSecond, 1));
    const bool gif = format == PictureFormat::Gif;
    const std::uint64_t unit = gif ? 10 : 1;  // milliseconds
    const std::uint64_t end = Rounded(1000 * (std::uint64_t{frame} + 1), fps * unit);
    const std::uint64_t start = Rounded(1000 * std::uint64_t{frame}, fps * unit);
    std::uint64_t units = end - start;
    // Players show a GIF frame of 0 or 1 hundredths for 10.
    if (gif) units = std::max<std::uint64_t>(units, 2);
    return static_cast<std::uint32_t>(units * unit);
}

ExportOutcome ExportAnimation(const AnimationToExport& animation,
                              const std::filesystem::path& target, PictureFormat format,
                              std::optional<int> quality, const WorkProgress* progress) {
    ExportOutcome outcome;
    if (!animation.Valid()) {
        outcome.reason = "there is no picture to render";
        return outcome;
    }
    const Picture& picture = *animation.picture;
    AnimationShape shape;
    shape.width = picture.width;
    shape.height = picture.height;
    shape.opaque = PictureRows(picture).OpaqueRows();
    shape.frames = animation.plan.frames;
    if (const auto refusal = AnimationRefusal(format, shape)) {
        outcome.reason = *refusal;
        return outcome;
    }
    // The options a still of the first frame gets (lossless or not, the
    // profile), with the animation's own description.
    std::optional<PictureToExport> frame = animation.Frame(0);
    if (!frame) {
        outcome.reason = kNotEnoughMemoryToRender;
        return outcome;
    }
    EncodeOptions options = OptionsFor(*frame, format, quality);
    options.description = animation.Description();
    options.stopped = [progress] { return FrameRows::Cancelled(progress); };

    const std::uint64_t rowsInAll =
        static_cast<std::uint64_t>(picture.height) * animation.plan.frames;
    const FileContents contents = [&](const ByteSink& write) {
        AnimationEncoder encoder(format, shape, options, [&](std::span<const std::uint8_t> bytes) {
            return !FrameRows::Cancelled(progress) && write(bytes);
        });
        for (std::uint32_t k = 0; k < animation.plan.frames; ++k) {
            // The next frame's table once this one's is no longer needed.
            if (k > 0) frame = animation.Frame(k);
            if (!frame) return false;
            const DisplacedRows displaced(picture, frame->table->Entries(), frame->level,
                                          frame->edges);
            const FrameRows rows(displaced, progress,
                                 static_cast<std::uint64_t>(picture.height) * k, rowsInAll);
            if (!encoder.AddFrame(rows,
                                  FrameMilliseconds(format, animation.plan.framesPerSecond, k))) {
                return false;
            }
            frame.reset();
        }
        return encoder.Finish() && !FrameRows::Cancelled(progress);
    };
    const std::optional<std::string> failure = WriteFileAtomically(target, contents);
    outcome.cancelled = FrameRows::Cancelled(progress);
    outcome.written = !failure && !outcome.cancelled;
    if (failure && !outcome.cancelled) {
        outcome.reason = *failure == kContentsNotMade ? kNotEnoughMemoryToRender : *failure;
    }
    return outcome;
}

FrameStillsOutcome ExportFrameStills(
    const AnimationToExport& animation, const std::vector<std::filesystem::path>& targets,
    PictureFormat format, std::optional<int> quality,
    const std::function<void(const std::filesystem::path& target, const PictureToExport& frame)>&
        written) {
    FrameStillsOutcome result;
    if (!animation.Valid() || targets.size() != animation.plan.frames) {
        result.outcome.reason = "there is no picture to render";
        return result;
    }
    for (std::uint32_t k = 0; k < animation.plan.frames; ++k) {
        const std::optional<PictureToExport> frame = animation.Frame(k);
        if (!frame) {
            result.outcome.reason = kNotEnoughMemoryToRender;
            result.failedTarget = targets[k];
            return result;
        }
        result.outcome =
            ExportPicture(*frame, targets[k], format, OptionsFor(*frame, format, quality));
        if (!result.outcome.written) {
            result.failedTarget = targets[k];
            return result;
        }
        if (written) written(targets[k], *frame);
    }
    return result;
}

std::vector<std::filesystem::path> FrameFileNames(const std::filesystem::path& directory,
                                                  const std::filesystem::path& stem,
                                                  std::uint32_t frames, PictureFormat format) {
    const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames).size());
    std::vector<std::filesystem::path> names;
    names.reserve(frames);
    for (std::uint32_t k = 1; k <= frames; ++k) {
        std::string number = std::to_string(k);
        number.insert(0, digits - number.size(), '0');
        std::filesystem::path name = directory / stem;
        name += "-" + number + std::string(ExtensionOf(format));
        names.push_back(std::move(name));
    }
    return names;
}

std::string ProposedAnimationFileName(std::string_view pictureName, int level, std::uint32_t seed,
                                      std::uint32_t frames, PictureFormat format) {
    return std::string(pictureName) + "-level" + std::to_string(level) + "-seed" +
           std::to_string(seed) + "-frames" + std::to_string(frames) +
           std::string(ExtensionOf(format));
}

}  // namespace quellix
