#include "image/GifEncoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image/AnimationEncoding.h"
#include "image/AnimationFrames.h"
#include "image/BandPipeline.h"
#include "image/PaletteQuantiser.h"
#include "image/RowConversion.h"
#include "seams/WorkerPool.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/GifLibrary.h"

namespace quellix {
namespace {

// Rows dithered in one band, and rows dithered before them only to carry
// their error into the band's first row.
constexpr std::int32_t kBandRows = 32;
constexpr std::int32_t kLeadRows = 8;
constexpr std::uint32_t kMaxDelay = 65535;  // hundredths of a second
constexpr std::uint32_t kMaxLoops = 65535;
// A frame's LZW takes about three times as long as its dithering on every
// core: up to that many frames are compressed at once, one a thread.
constexpr unsigned kMostCompressors = 3;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// A giflib encoder whose bytes go to a vector of ours.
class GifWriter {
public:
    GifWriter() {
        int error = 0;
        m_file = EGifOpen(this, Output, &error);
    }
    ~GifWriter() { Close(); }
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    GifFileType* Get() const { return m_file; }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    // Writes the trailer and lets giflib go; false when a write failed.
    bool Close() {
        if (!m_file) return false;
        int error = 0;
        const bool closed = EGifCloseFile(m_file, &error) == GIF_OK;
        m_file = nullptr;
        return closed;
    }

private:
    static int Output(GifFileType* file, const GifByteType* bytes, int count) {
        auto* self = static_cast<GifWriter*>(file->UserData);
        try {
            self->m_bytes.insert(self->m_bytes.end(), bytes, bytes + count);
        } catch (...) {
            return 0;  // giflib hears of it as a failed write
        }
        return count;
    }

    GifFileType* m_file = nullptr;
    std::vector<std::uint8_t> m_bytes;
};

// The screen: its size, the palette and its background entry.
bool PutScreen(GifFileType* file, const AnimationShape& shape, int background,
               const ColorMapObject& palette) {
    EGifSetGifVersion(file, true);
    return EGifPutScreenDesc(file, shape.width, shape.height, 8, background, &palette) == GIF_OK;
}

// What a worker keeps from one band to the next.
struct BandSlot {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> warmUp;
    std::unique_ptr<ColourCensus> census;
    std::optional<RowDitherer> ditherer;
};

// A frame on its way: its palette entries, dithered by the caller, then its
// blocks, compressed by a worker.
struct FrameJob {
    enum class State { Free, Waiting, Compressing, Done };
    std::vector<std::uint8_t> entries;
    std::vector<std::uint8_t> bytes;
    std::uint32_t milliseconds = 0;
    State state = State::Free;
    bool ok = false;
};

class GifFrames final : public AnimationFrames {
public:
    GifFrames(const AnimationShape& shape, const EncodeOptions& options, const ByteSink& sink)
        : m_shape(shape),
          m_options(options),
          m_sink(sink),
          m_threads(EncoderThreads(options.threads)),
          m_clear(!shape.opaque),
          m_slots(m_threads),
          m_compressors(m_threads > 1 ? std::clamp(m_threads / 4, 1u, kMostCompressors) : 0),
          // One frame dithered while the others are compressed.
          m_jobs(m_compressors + 1) {}

    ~GifFrames() override { StopCompressors(); }

    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    bool Add(const RowSource& rows, std::uint32_t index, std::uint32_t milliseconds) override {
        if (!m_file.Get()) return false;
        if (index == 0 && (!MakePalette(rows) || !WriteStart())) return false;
        // Frames compressed by now go first; with no room for this one the
        // oldest is waited for.
        if (!HandOver(false)) return false;
        std::optional<std::size_t> job = FreeJob();
        if (!job) {
            if (!HandOver(true)) return false;
            job = FreeJob();
        }
        FrameJob& frame = m_jobs[*job];
        frame.entries.resize(static_cast<std::size_t>(m_shape.width) *
                             static_cast<std::size_t>(m_shape.height));
        if (!Dither(rows, frame.entries)) return false;
        frame.milliseconds = milliseconds;
        Submit(*job);
        return true;
    }

    bool Finish() override {
        while (!m_order.empty()) {
            if (!HandOver(true)) return false;
        }
        StopCompressors();
        m_file.Bytes().clear();
        return m_file.Close() && m_sink(m_file.Bytes());
    }

private:
    // Rows top down, bands from the top: GIF row t is our row height - 1 - t.
    // Fills `slot.source` with rows [first, end) of the file, the last one
    // first as our rows come.
    bool FillRows(const RowSource& rows, std::int32_t first, std::int32_t end,
                  BandSlot& slot) const {
        const std::size_t stride = RowStride(rows.Layout(), rows.Width());
        slot.source.resize(stride * static_cast<std::size_t>(end - first));
        slot.rgba.resize(static_cast<std::size_t>(m_shape.width) * 4);
        return rows.Fill(m_shape.height - end, end - first, slot.source.data(), stride);
    }

    const std::uint8_t* Rgba(const RowSource& rows, std::int32_t row, std::int32_t end,
                             BandSlot& slot) const {
        const std::size_t stride = RowStride(rows.Layout(), rows.Width());
        const bool opaque = m_shape.opaque || rows.OpaqueRows();
        ConvertRow(slot.source.data() + stride * static_cast<std::size_t>(end - 1 - row),
                   rows.Layout(), opaque, slot.rgba.data(), StoredPixels::Rgba, m_shape.width);
        return slot.rgba.data();
    }

    std::size_t Bands() const {
        return (static_cast<std::size_t>(m_shape.height) + kBandRows - 1) / kBandRows;
    }

    bool RunBands(
        const std::function<bool(std::int32_t first, std::int32_t end, BandSlot&)>& band) {
        return RunOrderedBands(
            Bands(), m_threads, m_slots.size(),
            [&](std::size_t index, std::size_t slot) {
                const auto first = static_cast<std::int32_t>(index) * kBandRows;
                return band(first, std::min(m_shape.height, first + kBandRows), m_slots[slot]);
            },
            [](std::size_t, std::size_t) { return true; });
    }

    bool MakePalette(const RowSource& rows) {
        for (BandSlot& slot : m_slots) slot.census = std::make_unique<ColourCensus>();
        const bool counted = RunBands([&](std::int32_t first, std::int32_t end, BandSlot& slot) {
            if (!FillRows(rows, first, end, slot)) return false;
            for (std::int32_t row = first; row < end; ++row) {
                slot.census->AddRow(Rgba(rows, row, end, slot), m_shape.width, m_clear);
            }
            return true;
        });
        if (!counted) return false;
        for (std::size_t i = 1; i < m_slots.size(); ++i)
            m_slots[0].census->Merge(*m_slots[i].census);
        std::vector<PaletteColour> palette =
            m_slots[0].census->MakePalette(m_clear ? 255 : 256, m_threads);
        for (BandSlot& slot : m_slots) slot.census.reset();
        m_clearIndex = m_clear ? static_cast<int>(palette.size()) : -1;
        m_map.emplace(std::move(palette), m_threads);
        return true;
    }

    bool Dither(const RowSource& rows, std::vector<std::uint8_t>& entries) {
        const auto width = static_cast<std::size_t>(m_shape.width);
        return RunBands([&](std::int32_t first, std::int32_t end, BandSlot& slot) {
            const std::int32_t lead = std::max(0, first - kLeadRows);
            if (!FillRows(rows, lead, end, slot)) return false;
            if (!slot.ditherer) slot.ditherer.emplace(*m_map, m_shape.width, m_clearIndex);
            slot.warmUp.resize(width);
            slot.ditherer->Reset();
            for (std::int32_t row = lead; row < end; ++row) {
                std::uint8_t* out = row < first
                                        ? slot.warmUp.data()
                                        : entries.data() + width * static_cast<std::size_t>(row);
                // Serpentine: odd rows from the right.
                slot.ditherer->Row(Rgba(rows, row, end, slot), row % 2 == 1, out);
            }
            return true;
        });
    }

    bool PutApplicationBlock(const char (&name)[12], std::span<const std::uint8_t> data) {
        GifFileType* file = m_file.Get();
        if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(file, 11, name) != GIF_OK) {
            return false;
        }
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const auto size = static_cast<int>(std::min<std::size_t>(255, data.size() - at));
            if (EGifPutExtensionBlock(file, size, data.data() + at) != GIF_OK) return false;
        }
        return EGifPutExtensionTrailer(file) == GIF_OK;
    }

    // The screen with the palette, the description, the profile and the
    // loop count: written once the first frame's colours are known.
    bool WriteStart() {
        const std::vector<PaletteColour>& palette = m_map->Palette();
        const std::size_t used = palette.size() + (m_clear ? 1 : 0);
        int bits = 1;
        while ((std::size_t{1} << bits) < used) ++bits;
        m_palette.reset(GifMakeMapObject(1 << bits, nullptr));
        if (!m_palette) return false;
        std::memset(m_palette->Colors, 0,
                    sizeof(GifColorType) * static_cast<std::size_t>(m_palette->ColorCount));
        for (std::size_t i = 0; i < palette.size(); ++i) {
            m_palette->Colors[i] = {palette[i].r, palette[i].g, palette[i].b};
        }
        GifFileType* file = m_file.Get();
        if (!PutScreen(file, m_shape, m_clear ? m_clearIndex : 0, *m_palette)) return false;
        const std::string description = m_options.description.c_str();  // up to a zero byte
        if (!description.empty() && EGifPutComment(file, description.c_str()) != GIF_OK) {
            return false;
        }
        if (!m_options.iccProfile.empty() &&
            !PutApplicationBlock("ICCRGBG1012", m_options.iccProfile)) {
            return false;
        }
        if (m_shape.frames > 1) {
            const std::uint32_t loops = std::min(m_shape.loops, kMaxLoops);
            const std::uint8_t count[3] = {1, static_cast<std::uint8_t>(loops),
                                           static_cast<std::uint8_t>(loops >> 8)};
            if (!PutApplicationBlock("NETSCAPE2.0", count)) return false;
        }
        return m_sink(m_file.Bytes());
    }

    // A frame's blocks (its control block, image descriptor and LZW data)
    // through an encoder of its own: each frame's LZW starts afresh, so the
    // blocks are the same whoever makes them. Its own screen comes first
    // and is left out.
    bool Compress(FrameJob& job) const {
        job.bytes.clear();
        GifWriter writer;
        GifFileType* file = writer.Get();
        if (!file || !PutScreen(file, m_shape, m_clear ? m_clearIndex : 0, *m_palette)) {
            return false;
        }
        const std::size_t screen = writer.Bytes().size();
        if (m_shape.frames > 1 || m_clear) {
            GraphicsControlBlock control{};
            // A frame with clear pixels shows nothing of the one before.
            control.DisposalMode = m_clear ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
            control.UserInputFlag = false;
            control.DelayTime = static_cast<int>(std::min(kMaxDelay, (job.milliseconds + 5) / 10));
            control.TransparentColor = m_clear ? m_clearIndex : NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) {
                return false;
            }
        }
        if (EGifPutImageDesc(file, 0, 0, m_shape.width, m_shape.height, false, nullptr) != GIF_OK) {
            return false;
        }
        const auto width = static_cast<std::size_t>(m_shape.width);
        for (std::int32_t row = 0; row < m_shape.height; ++row) {
            GifPixelType* line = job.entries.data() + width * static_cast<std::size_t>(row);
            if (EGifPutLine(file, line, m_shape.width) != GIF_OK) return false;
        }
        std::vector<std::uint8_t>& bytes = writer.Bytes();
        job.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(screen), bytes.end());
        return true;
    }

    std::optional<std::size_t> FreeJob() {
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            if (m_jobs[i].state == FrameJob::State::Free) return i;
        }
        return std::nullopt;
    }

    // Compressing a frame: on the workers when there are several threads,
    // else at once.
    void Submit(std::size_t job) {
        if (m_compressors == 0) {
            m_jobs[job].ok = Compress(m_jobs[job]);
            m_jobs[job].state = FrameJob::State::Done;
            m_order.push_back(job);
            return;
        }
        if (!m_workers) m_workers.emplace(WorkerPool::Shared(), m_compressors, [this] { Work(); });
        m_order.push_back(job);
        {
            const std::lock_guard lock(m_mutex);
            m_jobs[job].state = FrameJob::State::Waiting;
            m_waiting.push_back(job);
        }
        m_changed.notify_all();
    }

    // Hands the compressed frames to the sink in order, as far as they are
    // done; with `wait`, waits for the oldest first.
    bool HandOver(bool wait) {
        while (!m_order.empty()) {
            FrameJob& job = m_jobs[m_order.front()];
            {
                std::unique_lock lock(m_mutex);
                if (wait && job.state == FrameJob::State::Waiting) {
                    // No worker has taken it up (the pool is busy elsewhere):
                    // made here rather than waited for.
                    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), m_order.front()));
                    job.state = FrameJob::State::Compressing;
                    lock.unlock();
                    job.ok = Compress(job);
                    lock.lock();
                    job.state = FrameJob::State::Done;
                } else if (wait) {
                    m_changed.wait(lock, [&] { return job.state == FrameJob::State::Done; });
                } else if (job.state != FrameJob::State::Done) {
                    return true;
                }
            }
            wait = false;
            m_order.pop_front();
            const bool handed = job.ok && m_sink(job.bytes);
            {
                const std::lock_guard lock(m_mutex);
                job.state = FrameJob::State::Free;
            }
            if (!handed) return false;
        }
        return true;
    }

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_waiting.empty(); });
            if (m_stop) return;
            FrameJob& job = m_jobs[m_waiting.front()];
            m_waiting.pop_front();
            job.state = FrameJob::State::Compressing;
            lock.unlock();
            const bool ok = Compress(job);
            lock.lock();
            job.ok = ok;
            job.state = FrameJob::State::Done;
            m_changed.notify_all();
        }
    }

    // Frames being compressed are finished first (giflib cannot be stopped
    // half way); those still waiting are left.
    void StopCompressors() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_workers.reset();
    }

    const AnimationShape& m_shape;
    const EncodeOptions& m_options;
    const ByteSink& m_sink;
    const unsigned m_threads;
    const bool m_clear;
    GifWriter m_file;
    std::unique_ptr<ColorMapObject, MapDeleter> m_palette;
    std::vector<BandSlot> m_slots;
    std::optional<PaletteMap> m_map;
    int m_clearIndex = -1;

    const unsigned m_compressors;
    std::vector<FrameJob> m_jobs;
    std::deque<std::size_t> m_order;    // given, not yet handed over: in frame order
    std::deque<std::size_t> m_waiting;  // for a worker
    // The compressors: helpers from the process's pool.
    std::optional<WorkerGroup> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
};

}  // namespace

std::unique_ptr<AnimationFrames> StartGif(const AnimationShape& shape, const EncodeOptions& options,
                                          const ByteSink& sink) {
    return std::make_unique<GifFrames>(shape, options, sink);
}

bool WriteGif(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    AnimationShape shape;
    shape.width = rows.Width();
    shape.height = rows.Height();
    shape.opaque = rows.OpaqueRows();
    shape.frames = 1;
    AnimationEncoder encoder(PictureFormat::Gif, shape, options, sink);
    return encoder.AddFrame(rows, 0) && encoder.Finish();
}

}  // namespace quellix
