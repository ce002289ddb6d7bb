// Animated PNG: the still writer's pieces with the animation chunks around
// them. Debian's libpng writes none of acTL, fcTL or fdAT, so they are ours.
// Every frame covers the whole picture and replaces what was shown
// (no disposal, no blending), so that each shows exactly its own pixels;
// its rows are compressed on all cores as a still's are and leave as they
// are made, so nothing of a frame is kept once it is written.
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "image/AnimationFrames.h"
#include "image/BandPipeline.h"
#include "image/PngEncoder.h"

namespace quellix {
namespace {

void PutBig16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// A frame's time as the fraction fcTL holds (16-bit numerator and
// denominator): milliseconds while they fit, then hundredths, then seconds.
std::pair<std::uint16_t, std::uint16_t> Delay(std::uint32_t milliseconds) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint16_t>::max();
    if (milliseconds <= kMax) return {static_cast<std::uint16_t>(milliseconds), 1000};
    if (milliseconds / 10 < kMax) return {static_cast<std::uint16_t>((milliseconds + 5) / 10), 100};
    return {static_cast<std::uint16_t>(std::min(kMax, (milliseconds + 500) / 1000)), 1};
}

class ApngFrames final : public AnimationFrames {
public:
    ApngFrames(const AnimationShape& shape, const EncodeOptions& options, const ByteSink& sink)
        : m_shape(shape), m_options(options), m_sink(sink), m_alpha(!shape.opaque) {}

    bool Add(const RowSource& rows, std::uint32_t index, std::uint32_t milliseconds) override {
        if (index == 0 && !Start()) return false;
        if (!WriteFrameControl(milliseconds)) return false;
        const unsigned threads = EncoderThreads(m_options.threads);
        // The first frame is the default image, which readers without
        // animation show.
        return WritePngPixels(rows, m_alpha, threads, index == 0 ? nullptr : &m_sequence, m_sink);
    }

    bool Finish() override { return WritePngChunk(m_sink, "IEND", {}); }

private:
    bool Start() {
        if (!WritePngStart(m_shape.width, m_shape.height, m_alpha, m_options, m_sink)) {
            return false;
        }
        std::array<std::uint8_t, 8> control{};
        PutBig32(control.data(), m_shape.frames);
        PutBig32(control.data() + 4, m_shape.loops);
        return WritePngChunk(m_sink, "acTL", control);
    }

    bool WriteFrameControl(std::uint32_t milliseconds) {
        if (m_sequence == std::numeric_limits<std::uint32_t>::max()) return false;
        std::array<std::uint8_t, 26> control{};
        PutBig32(control.data(), m_sequence++);
        PutBig32(control.data() + 4, static_cast<std::uint32_t>(m_shape.width));
        PutBig32(control.data() + 8, static_cast<std::uint32_t>(m_shape.height));
        // x and y offsets 0.
        const auto [numerator, denominator] = Delay(milliseconds);
        PutBig16(control.data() + 20, numerator);
        PutBig16(control.data() + 22, denominator);
        control[24] = 0;  // dispose: none
        control[25] = 0;  // blend: source, alpha included
        return WritePngChunk(m_sink, "fcTL", control);
    }

    const AnimationShape& m_shape;
    const EncodeOptions& m_options;
    const ByteSink& m_sink;
    const bool m_alpha;
    std::uint32_t m_sequence = 0;
};

}  // namespace

std::unique_ptr<AnimationFrames> StartApng(const AnimationShape& shape,
                                           const EncodeOptions& options, const ByteSink& sink) {
    return std::make_unique<ApngFrames>(shape, options, sink);
}

}  // namespace quellix
