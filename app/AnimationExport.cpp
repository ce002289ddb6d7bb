/*
 * Turns an animation plan into encoded pictures, either as one animated file or as a still for
 * each frame. Both ways pull frames one at a time from the same forward-only helper, which settles
 * a frame's picture, random table and time before the frame is displaced and encoded. For the
 * single file, an adapter around the displaced rows counts progress and refuses further rows after
 * a cancel, and the encoder runs inside a callback that the file writer calls. Failures travel up
 * as false, and their wording is picked afterwards from the writer, the frames or the closed pipe.
 */
#include "app/AnimationExport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "app/StartOptions.h"
#include "displace/DisplacedRows.h"
#include "image/AnimationEncoding.h"
#include "image/RowSource.h"
#include "noise/RandomTable.h"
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
        // Fill is const, so the count is mutable; it is atomic so that bands filled on several
        // threads would each be added once. Taking the sum from the addition itself gives each
        // call its own total rather than a later one.
        const std::uint64_t made = m_made += static_cast<std::uint64_t>(count);
        if (m_progress && m_progress->report) m_progress->report(m_before + made, m_all);
        return true;
    }

    // With no progress given, or no cancelled function set in it, the work simply counts as not
    // cancelled.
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
    // Adding half the denominator before the division rounds to nearest, and doubling both sides
    // keeps that half whole. 1000 / 30 gives 2030 / 60 = 33. The denominator must not be 0.
    return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

std::uint32_t FrameMilliseconds(PictureFormat format, int framesPerSecond, std::uint32_t frame) {
    // A rate of 0 or less counts as 1, which also keeps the divisions below from dividing by 0.
    const std::uint64_t fps = static_cast<std::uint64_t>(std::max(framesPerSecond, 1));
    const bool gif = format == PictureFormat::Gif;
    const std::uint64_t unit = gif ? 10 : 1;  // milliseconds
    // A time is the difference of two rounded ends, so rounding errors never pile up. At 30 a
    // second in milliseconds the ends are 33, 67 and 100, giving 33, 34 and 33. The frame number
    // is widened before 1 is added, so the highest one does not wrap.
    const std::uint64_t end = Rounded(1000 * (std::uint64_t{frame} + 1), fps * unit);
    const std::uint64_t start = Rounded(1000 * std::uint64_t{frame}, fps * unit);
    std::uint64_t units = end - start;
    // Players show a GIF frame of 0 or 1 hundredths for 10.
    if (gif) units = std::max<std::uint64_t>(units, 2);
    // For a GIF at 60 a second the ends are 2, 3 and 5 hundredths, so the units are 2, 1 and 2;
    // the floor makes each 2, or 20 ms.
    return static_cast<std::uint32_t>(units * unit);
}

namespace {

// Whether nobody reads `fd` any more: a pipe whose reader has closed it.
bool ReaderGone(int fd) {
    // No events are asked for because poll reports POLLERR and POLLHUP regardless. The timeout of
    // 0 makes this a glance that never waits, and a failed poll counts as the reader still being
    // there.
    pollfd watched{fd, 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

// Frame after frame of `animation` from `source`: its picture, its table and
// its time, in order.
class Frames {
public:
    // The animation and the source are kept by reference, so both must outlive this object.
    Frames(const AnimationToExport& animation, const FrameSource& source, PictureFormat format)
        : m_animation(animation), m_source(source), m_format(format) {}

    // False, with Failure() saying why, when the next frame cannot be had.
    bool Next() {
        // The last table is let go before the next is drawn, so that two need not be in memory at
        // once when the caller has dropped its still.
        m_table.reset();
        const std::uint32_t k = m_given++;
        m_milliseconds = FrameMilliseconds(m_format, m_animation.plan.framesPerSecond, k);
        m_picture = m_animation.picture.get();
        // A reader's canvas takes the place of the animation's own picture. The reader moves on
        // with each call, so frames cannot be skipped or asked for again.
        if (m_source.reader) {
            const FrameRead read = m_source.reader->Next();
            if (!read.Given()) {
                m_failure = read.message.empty() ? "the animation has fewer frames than it said"
                                                 : read.message;
                return false;
            }
            m_picture = &m_source.reader->Canvas();
            // The pace worked out above stands unless the file's own times are wanted.
            if (m_source.ownTimes) m_milliseconds = read.milliseconds;
        }
        m_table = DrawRandomTableFor(m_picture->width, m_picture->height,
                                     m_animation.plan.SeedOf(m_animation.firstSeed, k));
        if (!m_table) m_failure = kNotEnoughMemoryToRender;
        return m_table != nullptr;
    }

    // The frame as the still it is; its picture lives until the next frame.
    PictureToExport Still() const {
        // The reader's canvas is the reader's: shared without an owner.
        std::shared_ptr<const Picture> picture =
            m_source.reader
                ? std::shared_ptr<const Picture>(std::shared_ptr<const Picture>(), m_picture)
                : m_animation.picture;
        // Next() has already moved the count on, so the frame in hand is one less than it. Still()
        // may therefore be called only after Next() has returned true.
        return {std::move(picture), m_table, m_animation.plan.LevelOf(m_given - 1),
                m_animation.edges};
    }
    std::uint32_t Milliseconds() const { return m_milliseconds; }
    const std::string& Failure() const { return m_failure; }

private:
    const AnimationToExport& m_animation;
    const FrameSource& m_source;
    const PictureFormat m_format;
    std::uint32_t m_given = 0;
    const Picture* m_picture = nullptr;
    std::shared_ptr<const RandomTable> m_table;
    std::uint32_t m_milliseconds = 0;
    std::string m_failure;
};

}  // namespace

ExportOutcome ExportAnimation(const AnimationToExport& animation,
                              const std::filesystem::path& target, PictureFormat format,
                              std::optional<int> quality, const WorkProgress* progress,
                              const FrameSource& source) {
    ExportOutcome outcome;
    // This check must stay ahead of the dereference of the picture below.
    if (!animation.Valid()) {
        outcome.reason = "there is no picture to render";
        return outcome;
    }
    const Picture& picture = *animation.picture;
    AnimationShape shape;
    shape.width = source.reader ? source.reader->Info().width : picture.width;
    shape.height = source.reader ? source.reader->Info().height : picture.height;
    shape.opaque = source.reader ? source.reader->Info().opaque : PictureRows(picture).OpaqueRows();
    shape.frames = animation.plan.frames;
    // One that played once plays once (a count of 1, which players read as
    // one play or as one repeat).
    shape.loops = source.Loops().value_or(1);
    // A shape the format cannot take is turned down here, before the target is touched.
    if (const auto refusal = AnimationRefusal(format, shape)) {
        outcome.reason = *refusal;
        return outcome;
    }
    // The options a still of the picture gets (lossless or not, the
    // profile), with the animation's own description.
    EncodeOptions options =
        OptionsFor({animation.picture, nullptr, 0, animation.edges}, format, quality);
    options.description = animation.Description();
    const bool toStandardOutput = target == kStandardStream;
    // Once set it stays set, so the pipe is not polled again, and it is still there after the
    // write to explain the failure.
    std::atomic<bool> readerGone{false};
    auto unwanted = [&] {
        if (FrameRows::Cancelled(progress)) return true;
        if (toStandardOutput && !readerGone && ReaderGone(STDOUT_FILENO)) readerGone = true;
        return readerGone.load();
    };
    // The encoder gets a copy of the check, but the copy captures by reference, so it shares
    // readerGone with the loop below.
    options.stopped = unwanted;

    // The height is widened first so that the product is made in 64 bits. With 3 frames of 1080
    // rows the whole is 3240, and the second frame starts from 1080.
    const std::uint64_t rowsInAll = static_cast<std::uint64_t>(shape.height) * shape.frames;
    // Made outside the callback so that Failure() can still be read after the write. Since it only
    // moves forward, the callback can produce the animation just once.
    Frames frames(animation, source, format);
    const FileContents contents = [&](const ByteSink& write) {
        AnimationEncoder encoder(format, shape, options, [&](std::span<const std::uint8_t> bytes) {
            return !FrameRows::Cancelled(progress) && write(bytes);
        });
        for (std::uint32_t k = 0; k < shape.frames; ++k) {
            // Asked before Next(), so that no table is drawn for a frame nobody wants.
            if (unwanted() || !frames.Next()) return false;
            const PictureToExport frame = frames.Still();
            const DisplacedRows displaced(*frame.picture, frame.table->Entries(), frame.level,
                                          frame.edges);
            const FrameRows rows(displaced, progress, static_cast<std::uint64_t>(shape.height) * k,
                                 rowsInAll);
            if (!encoder.AddFrame(rows, frames.Milliseconds())) return false;
        }
        // Cancellation is asked once more because it may have come during Finish(); the contents
        // then count as not made.
        return encoder.Finish() && !FrameRows::Cancelled(progress);
    };
    std::optional<std::string> failure = toStandardOutput
                                             ? WriteToFileDescriptor(STDOUT_FILENO, contents)
                                             : WriteFileAtomically(target, contents);
    // Stopping for a vanished reader looks like contents not made, which would otherwise be put
    // down to memory below. The system's broken pipe message replaces it.
    if (failure && readerGone) failure = std::system_category().message(EPIPE);
    outcome.cancelled = FrameRows::Cancelled(progress);
    outcome.written = !failure && !outcome.cancelled;
    if (failure && !outcome.cancelled) {
        // The writer's own error goes first. If the contents were not made, the frames' reason is
        // used, and when they have none the encoder stopped, which is told as a lack of memory.
        outcome.reason = *failure != kContentsNotMade ? *failure
                         : frames.Failure().empty()   ? kNotEnoughMemoryToRender
                                                      : frames.Failure();
    }
    return outcome;
}

FrameStillsOutcome ExportFrameStills(
    const AnimationToExport& animation, const std::vector<std::filesystem::path>& targets,
    PictureFormat format, std::optional<int> quality,
    const std::function<void(const std::filesystem::path& target, const PictureToExport& frame)>&
        written,
    const FrameSource& source) {
    FrameStillsOutcome result;
    // targets is indexed by frame number below, so there must be exactly one for each frame.
    if (!animation.Valid() || targets.size() != animation.plan.frames) {
        result.outcome.reason = "there is no picture to render";
        return result;
    }
    // Lossless or not as a still of the picture is, the profile its own.
    const EncodeOptions pictureOptions =
        OptionsFor({animation.picture, nullptr, 0, animation.edges}, format, quality);
    Frames frames(animation, source, format);
    for (std::uint32_t k = 0; k < animation.plan.frames; ++k) {
        if (!frames.Next()) {
            result.outcome.reason = frames.Failure();
            result.failedTarget = targets[k];
            return result;
        }
        const PictureToExport frame = frames.Still();
        // Only the description differs between frames; the other options are settled once from the
        // animation's picture, so all the stills agree.
        EncodeOptions options = pictureOptions;
        options.description = frame.Description();
        result.outcome = ExportPicture(frame, targets[k], format, options);
        if (!result.outcome.written) {
            result.failedTarget = targets[k];
            return result;
        }
        // Called only after the still is written. With a reader the frame's picture is the
        // reader's canvas without ownership, so the callback must not keep it past its return.
        if (written) written(targets[k], frame);
    }
    return result;
}

std::vector<std::filesystem::path> FrameFileNames(const std::filesystem::path& directory,
                                                  const std::filesystem::path& stem,
                                                  std::uint32_t frames, PictureFormat format) {
    // 250 frames give 4 digits, from 0001 to 0250; 12000 give 5, starting at 00001.
    const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames).size());
    std::vector<std::filesystem::path> names;
    names.reserve(frames);
    for (std::uint32_t k = 1; k <= frames; ++k) {
        std::string number = std::to_string(k);
        // The number is at most frames, so it is never longer than digits and the subtraction
        // cannot wrap.
        number.insert(0, digits - number.size(), '0');
        std::filesystem::path name = directory / stem;
        // Appended as text, so a dot within the stem survives, where replacing the extension would
        // cut the name at it.
        name += "-" + number + std::string(ExtensionOf(format));
        names.push_back(std::move(name));
    }
    return names;
}

std::string ProposedAnimationFileName(std::string_view pictureName, int level, std::uint32_t seed,
                                      std::uint32_t frames, PictureFormat format) {
    // The picture's name goes in exactly as given, and the numbers are not padded.
    return std::string(pictureName) + "-level" + std::to_string(level) + "-seed" +
           std::to_string(seed) + "-frames" + std::to_string(frames) +
           std::string(ExtensionOf(format));
}

}  // namespace quellix
