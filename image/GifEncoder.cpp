#include "image/GifEncoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "image/AnimationEncoding.h"
#include "image/AnimationFrames.h"
#include "image/BandPipeline.h"
#include "image/PaletteQuantiser.h"
#include "image/RowConversion.h"

namespace quellix {
namespace {

// Rows dithered in one band, and rows dithered before them only to carry
// their error into the band's first row.
constexpr std::int32_t kBandRows = 32;
constexpr std::int32_t kLeadRows = 8;
constexpr std::uint32_t kMaxDelay = 65535;  // hundredths of a second
constexpr std::uint32_t kMaxLoops = 65535;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// What a worker keeps from one band to the next.
struct BandSlot {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> warmUp;
    std::unique_ptr<ColourCensus> census;
    std::optional<RowDitherer> ditherer;
};

class GifFrames final : public AnimationFrames {
public:
    GifFrames(const AnimationShape& shape, const EncodeOptions& options, const ByteSink& sink)
        : m_shape(shape),
          m_options(options),
          m_sink(sink),
          m_threads(EncoderThreads(options.threads)),
          m_clear(!shape.opaque),
          m_slots(m_threads) {
        int error = 0;
        m_file = EGifOpen(this, Output, &error);
    }

    ~GifFrames() override {
        StopThread();
        if (m_file) {
            std::vector<std::uint8_t> discarded;
            m_out = &discarded;
            int error = 0;
            EGifCloseFile(m_file, &error);
        }
    }

    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    bool Add(const RowSource& rows, std::uint32_t index, std::uint32_t milliseconds) override {
        if (!m_file) return false;
        if (index == 0 && (!MakePalette(rows) || !WriteStart())) return false;
        std::vector<std::uint8_t>& entries = m_entries[index % 2];
        entries.resize(static_cast<std::size_t>(m_shape.width) *
                       static_cast<std::size_t>(m_shape.height));
        if (!Dither(rows, entries)) return false;
        // The frame before is compressed by now, or soon: its bytes go
        // first.
        if (!Collect()) return false;
        Submit(index % 2, milliseconds);
        return true;
    }

    bool Finish() override {
        if (!m_file || !Collect()) return false;
        StopThread();
        std::vector<std::uint8_t> trailer;
        m_out = &trailer;
        int error = 0;
        const bool closed = EGifCloseFile(m_file, &error) == GIF_OK;
        m_file = nullptr;
        return closed && m_sink(trailer);
    }

private:
    static int Output(GifFileType* file, const GifByteType* bytes, int count) {
        auto* self = static_cast<GifFrames*>(file->UserData);
        try {
            self->m_out->insert(self->m_out->end(), bytes, bytes + count);
        } catch (...) {
            return 0;  // giflib hears of it as a failed write
        }
        return count;
    }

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
        const bool opaque = m_shape.opaque || rows.Opaque() || rows.Layout() == PixelLayout::Bgr24;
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
        if (EGifPutExtensionLeader(m_file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(m_file, 11, name) != GIF_OK) {
            return false;
        }
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const auto size = static_cast<int>(std::min<std::size_t>(255, data.size() - at));
            if (EGifPutExtensionBlock(m_file, size, data.data() + at) != GIF_OK) return false;
        }
        return EGifPutExtensionTrailer(m_file) == GIF_OK;
    }

    // The screen with the palette, the description, the profile and the
    // loop count: written once the first frame's colours are known.
    bool WriteStart() {
        const std::vector<PaletteColour>& palette = m_map->Palette();
        const std::size_t used = palette.size() + (m_clear ? 1 : 0);
        int bits = 1;
        while ((std::size_t{1} << bits) < used) ++bits;
        const std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
        if (!map) return false;
        std::memset(map->Colors, 0,
                    sizeof(GifColorType) * static_cast<std::size_t>(map->ColorCount));
        for (std::size_t i = 0; i < palette.size(); ++i) {
            map->Colors[i] = {palette[i].r, palette[i].g, palette[i].b};
        }
        std::vector<std::uint8_t> start;
        m_out = &start;
        EGifSetGifVersion(m_file, true);
        if (EGifPutScreenDesc(m_file, m_shape.width, m_shape.height, 8, m_clear ? m_clearIndex : 0,
                              map.get()) != GIF_OK) {
            return false;
        }
        const std::string description = m_options.description.c_str();  // up to a zero byte
        if (!description.empty() && EGifPutComment(m_file, description.c_str()) != GIF_OK) {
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
        return m_sink(start);
    }

    bool EncodeFrame(std::size_t buffer, std::uint32_t milliseconds) {
        m_frameBytes.clear();
        m_out = &m_frameBytes;
        if (m_shape.frames > 1 || m_clear) {
            GraphicsControlBlock control{};
            // A frame with clear pixels shows nothing of the one before.
            control.DisposalMode = m_clear ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
            control.UserInputFlag = false;
            control.DelayTime = static_cast<int>(std::min(kMaxDelay, (milliseconds + 5) / 10));
            control.TransparentColor = m_clear ? m_clearIndex : NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(m_file, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) {
                return false;
            }
        }
        if (EGifPutImageDesc(m_file, 0, 0, m_shape.width, m_shape.height, false, nullptr) !=
            GIF_OK) {
            return false;
        }
        const auto width = static_cast<std::size_t>(m_shape.width);
        for (std::int32_t row = 0; row < m_shape.height; ++row) {
            GifPixelType* line = m_entries[buffer].data() + width * static_cast<std::size_t>(row);
            if (EGifPutLine(m_file, line, m_shape.width) != GIF_OK) return false;
        }
        return true;
    }

    // Compressing a frame: on the writer's thread when there are several,
    // else at once.
    void Submit(std::size_t buffer, std::uint32_t milliseconds) {
        if (m_threads <= 1) {
            m_frameOk = EncodeFrame(buffer, milliseconds);
            m_pending = true;
            return;
        }
        if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
        {
            const std::lock_guard lock(m_mutex);
            m_job = {buffer, milliseconds};
            m_hasJob = true;
        }
        m_pending = true;
        m_changed.notify_all();
    }

    // The compressed frame, once it is, to the sink.
    bool Collect() {
        if (!m_pending) return true;
        m_pending = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_hasJob; });
        }
        return m_frameOk && m_sink(m_frameBytes);
    }

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_hasJob || m_stop; });
            if (m_stop) return;
            const Job job = m_job;
            lock.unlock();
            const bool ok = EncodeFrame(job.buffer, job.milliseconds);
            lock.lock();
            m_frameOk = ok;
            m_hasJob = false;
            m_changed.notify_all();
        }
    }

    void StopThread() {
        if (!m_thread.joinable()) return;
        {
            std::unique_lock lock(m_mutex);
            // A frame being compressed is finished first: giflib cannot be
            // stopped half way.
            m_changed.wait(lock, [&] { return !m_hasJob; });
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    struct Job {
        std::size_t buffer = 0;
        std::uint32_t milliseconds = 0;
    };

    const AnimationShape& m_shape;
    const EncodeOptions& m_options;
    const ByteSink& m_sink;
    const unsigned m_threads;
    const bool m_clear;
    GifFileType* m_file = nullptr;
    std::vector<std::uint8_t>* m_out = nullptr;
    std::vector<BandSlot> m_slots;
    std::optional<PaletteMap> m_map;
    int m_clearIndex = -1;
    // Two frames of palette entries: one dithered while the other is
    // compressed.
    std::vector<std::uint8_t> m_entries[2];
    std::vector<std::uint8_t> m_frameBytes;
    bool m_frameOk = false;
    bool m_pending = false;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Job m_job;
    bool m_hasJob = false;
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
    shape.opaque = rows.Opaque() || rows.Layout() == PixelLayout::Bgr24;
    shape.frames = 1;
    AnimationEncoder encoder(PictureFormat::Gif, shape, options, sink);
    return encoder.AddFrame(rows, 0) && encoder.Finish();
}

}  // namespace quellix
