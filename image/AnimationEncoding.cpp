#include "image/AnimationEncoding.h"

#include <new>
#include <system_error>

#include "image/AnimationFrames.h"

namespace quellix {

std::optional<std::string> AnimationRefusal(PictureFormat format, const AnimationShape& shape) {
    switch (format) {
        case PictureFormat::Png:
        case PictureFormat::Webp:
        case PictureFormat::Gif:
            break;
        case PictureFormat::Bmp:
            return std::string("BMP files hold no animation");
        case PictureFormat::Jpeg:
            return std::string("JPEG files hold no animation");
        case PictureFormat::Tiff:
            return std::string("TIFF files hold no animation");
    }
    if (auto refusal = FormatRefusal(format, shape.width, shape.height)) return refusal;
    if (shape.frames == 0) return std::string("the animation has no frames");
    return std::nullopt;
}

AnimationEncoder::AnimationEncoder(PictureFormat format, const AnimationShape& shape,
                                   EncodeOptions options, ByteSink sink)
    : m_shape(shape),
      m_options(std::move(options)),
      // Once the sink said no it is never asked again, whatever a library
      // still tries to write on its way out.
      m_sink([this, sink = std::move(sink)](std::span<const std::uint8_t> bytes) {
          if (m_refused) return false;
          m_refused = !sink(bytes);
          return !m_refused;
      }) {
    if (AnimationRefusal(format, shape)) {
        m_failed = true;
        return;
    }
    Run([&] {
        switch (format) {
            case PictureFormat::Png:
                m_frames = StartApng(m_shape, m_options, m_sink);
                break;
            case PictureFormat::Webp:
                m_frames = StartWebpAnimation(m_shape, m_options, m_sink);
                break;
            case PictureFormat::Gif:
                m_frames = StartGif(m_shape, m_options, m_sink);
                break;
            case PictureFormat::Bmp:
            case PictureFormat::Jpeg:
            case PictureFormat::Tiff:
                break;
        }
        return m_frames != nullptr;
    });
}

AnimationEncoder::~AnimationEncoder() {
    // A writer that goes unfinished may still flush what it holds.
    m_refused = true;
}

bool AnimationEncoder::Run(const std::function<bool()>& step) {
    if (m_failed) return false;
    try {
        m_failed = !step();
    } catch (const std::bad_alloc&) {
        m_failed = true;
    } catch (const std::system_error&) {
        // No thread to be had, which under a memory limit is memory too.
        m_failed = true;
    }
    if (m_refused) m_failed = true;
    if (m_failed) {
        // Nothing more reaches the file.
        m_refused = true;
    }
    return !m_failed;
}

bool AnimationEncoder::AddFrame(const RowSource& rows, std::uint32_t milliseconds) {
    return Run([&] {
        if (m_given >= m_shape.frames || rows.Width() != m_shape.width ||
            rows.Height() != m_shape.height) {
            return false;
        }
        // A frame the shape calls opaque must be: its alpha has no place in
        // the file.
        if (m_shape.opaque && !rows.OpaqueRows()) return false;
        return m_frames->Add(rows, m_given++, milliseconds);
    });
}

bool AnimationEncoder::Finish() {
    const bool finished = Run([&] { return m_given == m_shape.frames && m_frames->Finish(); });
    // The file is whole: nothing more belongs in it.
    m_failed = m_refused = true;
    return finished;
}

}  // namespace quellix
