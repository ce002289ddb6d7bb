#include "app/PictureExport.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "app/StartOptions.h"
#include "displace/DisplacedRows.h"
#include "displace/DisplacedStream.h"
#include "displace/RowBands.h"
#include "image/PictureMessages.h"
#include "image/RowSource.h"
#include "seams/AtomicFile.h"

namespace quellix {
namespace {

// Whether nobody reads `fd` any more: a pipe whose reader has closed it, a
// socket or terminal hung up. A regular file never says so.
bool ReaderGone(int fd) {
    pollfd watched{fd, 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

// The displaced rows as the encoder takes them, telling `progress` how many
// are made and stopping once it is cancelled, or once nobody reads the
// descriptor `watched` (when given): kinds that hand over their bytes only
// at the end (WebP, TIFF) then stop as soon as those that stream. Rows are
// made on several threads at once.
class ObservedRows final : public RowSource {
public:
    ObservedRows(const RowSource& rows, const WorkProgress* progress, int watched = -1)
        : m_rows(rows), m_progress(progress), m_watched(watched) {}

    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    PixelLayout Layout() const override { return m_rows.Layout(); }
    bool Opaque() const override { return m_rows.Opaque(); }
    bool Fill(std::int32_t y, std::int32_t count, std::uint8_t* out,
              std::size_t stride) const override {
        if (m_progress && m_progress->cancelled && m_progress->cancelled()) return false;
        if (m_watched >= 0 && (m_readerGone || ReaderGone(m_watched))) {
            m_readerGone = true;
            return false;
        }
        if (!m_rows.Fill(y, count, out, stride)) return false;
        const std::uint64_t made = m_made += static_cast<std::uint64_t>(count);
        if (m_progress && m_progress->report) {
            m_progress->report(made, static_cast<std::uint64_t>(m_rows.Height()));
        }
        return true;
    }

    bool Cancelled() const {
        return m_progress && m_progress->cancelled && m_progress->cancelled();
    }
    bool ReaderWentAway() const { return m_readerGone; }
    // Whether the rows are no longer wanted: cancelled, or nobody reads them.
    bool Unwanted() const {
        if (Cancelled()) return true;
        if (m_watched >= 0 && !m_readerGone && ReaderGone(m_watched)) m_readerGone = true;
        return m_readerGone;
    }

private:
    const RowSource& m_rows;
    const WorkProgress* m_progress;
    const int m_watched;
    mutable std::atomic<bool> m_readerGone{false};
    // Mutable because Fill is const. It is not reset, so one object serves one pass over the
    // picture.
    mutable std::atomic<std::uint64_t> m_made{0};
};

}  // namespace

EncodeOptions OptionsFor(const PictureToExport& exported, const PictureHeader& picture,
                         PictureFormat format, std::optional<int> quality) {
    EncodeOptions options;
    options.quality = quality.value_or(kDefaultQuality);
    options.lossless = format == PictureFormat::Webp && !quality && !picture.lossy;
    options.iccProfile = picture.iccProfile;
    options.colourChunks = picture.colourChunks;
    options.description = exported.Description();
    return options;
}

EncodeOptions OptionsFor(const PictureToExport& exported, PictureFormat format,
                         std::optional<int> quality) {
    if (!exported.picture) {
        EncodeOptions options;
        options.quality = quality.value_or(kDefaultQuality);
        options.description = exported.Description();
        return options;
    }
    return OptionsFor(exported, HeaderOf(*exported.picture), format, quality);
}

ExportOutcome ExportRows(RowWindow& source, const PictureToExport& exported,
                         const std::filesystem::path& target, PictureFormat format,
                         const EncodeOptions& options, const WorkProgress* progress) {
    ExportOutcome outcome;
    if (!exported.table) {
        outcome.reason = "there is no picture to render";
        return outcome;
    }
    if (const auto refusal = FormatRefusal(format, source.Width(), source.Height())) {
        outcome.reason = *refusal;
        return outcome;
    }
    const DisplacedStream displaced(source, exported.table->Entries(), exported.level,
                                    exported.edges, EncodedOrder(format),
                                    !TakesEachRowOnce(format));
    if (!displaced.Valid()) {
        outcome.reason = "there is no picture to render";
        return outcome;
    }
    const bool toStandardOutput = target == kStandardStream;
    const ObservedRows rows(displaced, progress, toStandardOutput ? STDOUT_FILENO : -1);
    // A cancel stops the bytes too (rows made ahead may be all there are),
    // and a file cancelled at its last byte is not put in place.
    EncodeOptions watchedOptions = options;
    watchedOptions.stopped = [&rows] { return rows.Unwanted(); };
    std::string encoderRefusal;
    const FileContents contents = [&](const ByteSink& write) {
        const ByteSink unlessCancelled = [&](std::span<const std::uint8_t> bytes) {
            return !rows.Cancelled() && write(bytes);
        };
        return WritePicture(rows, format, watchedOptions, unlessCancelled, &encoderRefusal) &&
               !rows.Cancelled();
    };
    std::optional<std::string> failure = toStandardOutput
                                             ? WriteToFileDescriptor(STDOUT_FILENO, contents)
                                             : WriteFileAtomically(target, contents);
    outcome.cancelled = rows.Cancelled();
    if (failure && !outcome.cancelled && source.Failed()) {
        const PictureRead read = source.Failure();
        if (read.outcome == PictureRead::Outcome::kCancelled) {
            outcome.cancelled = true;
        } else if (read.message == kOutOfMemoryMessage) {
            failure = kNotEnoughMemoryToRender;
        } else {
            outcome.unreadable = true;
            failure = read.message;
        }
    } else if (failure && rows.ReaderWentAway()) {
        failure = std::system_category().message(EPIPE);
    }
    outcome.written = !failure && !outcome.cancelled;
    if (failure && !outcome.cancelled) {
        // The file took every byte it was given, the kind can hold the
        // picture and its rows are sound: what was short is memory, unless
        // the kind's library said otherwise.
        if (*failure != kContentsNotMade) {
            outcome.reason = *failure;
        } else {
            outcome.reason = encoderRefusal.empty() ? kNotEnoughMemoryToRender : encoderRefusal;
        }
    }
    return outcome;
}

ExportOutcome ExportPicture(const PictureToExport& exported, const std::filesystem::path& target,
                            PictureFormat format, const EncodeOptions& options,
                            const WorkProgress* progress) {
    if (!exported.Valid()) {
        ExportOutcome outcome;
        outcome.reason = "there is no picture to render";
        return outcome;
    }
    RowWindow source(exported.picture);
    return ExportRows(source, exported, target, format, options, progress);
}

std::optional<Picture> RenderPicture(const PictureToExport& exported,
                                     const WorkProgress* progress) {
    if (!exported.Valid()) return std::nullopt;
    const DisplacedRows displaced(*exported.picture, exported.table->Entries(), exported.level,
                                  exported.edges);
    const ObservedRows rows(displaced, progress);
    std::optional<Picture> rendered = RenderRows(rows);
    if (!rendered || rows.Cancelled()) return std::nullopt;
    rendered->kind = exported.picture->kind;
    rendered->lossy = exported.picture->lossy;
    rendered->iccProfile = exported.picture->iccProfile;
    rendered->colourChunks = exported.picture->colourChunks;
    return rendered;
}

// For "landscape", level 50 and seed 7 the name is "landscape-level50-seed7" plus the format's
// extension.
std::string ProposedPictureFileName(std::string_view pictureName, int level, std::uint32_t seed,
                                    PictureFormat format) {
    return std::string(pictureName) + "-level" + std::to_string(level) + "-seed" +
           std::to_string(seed) + std::string(ExtensionOf(format));
}

}  // namespace quellix
