// What the still and the animated WebP writers share: libwebp's picture and
// its mux as resources of ours, the rows rendered into a picture on workers,
// and the profile and description put beside the pixels.
#pragma once

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <span>

#include "image/PictureEncoding.h"

// Last: the members below call libwebp's functions, loaded when first called.
#include "image/WebpLibrary.h"

namespace quellix {

class WebpPicture {
public:
    WebpPicture() { m_ready = WebPPictureInit(&m_picture) != 0; }
    ~WebpPicture() { WebPPictureFree(&m_picture); }
    WebpPicture(const WebpPicture&) = delete;
    WebpPicture& operator=(const WebpPicture&) = delete;

    bool Ready() const { return m_ready; }
    WebPPicture* operator->() { return &m_picture; }
    WebPPicture* Get() { return &m_picture; }

private:
    WebPPicture m_picture{};
    bool m_ready = false;
};

class MemoryWriter {
public:
    MemoryWriter() { WebPMemoryWriterInit(&m_writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&m_writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;

    WebPMemoryWriter* Get() { return &m_writer; }
    WebPData Data() const { return {m_writer.mem, m_writer.size}; }

private:
    WebPMemoryWriter m_writer{};
};

class Mux {
public:
    Mux() : m_mux(WebPMuxNew()) { WebPDataInit(&m_output); }
    // The chunks of a whole file; `file` must outlive Assemble.
    explicit Mux(const WebPData& file) : m_mux(WebPMuxCreate(&file, 0)) { WebPDataInit(&m_output); }
    ~Mux() {
        WebPDataClear(&m_output);
        if (m_mux) WebPMuxDelete(m_mux);
    }
    Mux(const Mux&) = delete;
    Mux& operator=(const Mux&) = delete;

    bool Ready() const { return m_mux != nullptr; }
    // The data must outlive Assemble: nothing is copied.
    bool Image(const WebPData& data) {
        return m_mux && WebPMuxSetImage(m_mux, &data, 0) == WEBP_MUX_OK;
    }
    bool Chunk(const char (&fourcc)[5], std::span<const std::uint8_t> bytes) {
        const WebPData data{bytes.data(), bytes.size()};
        return m_mux && WebPMuxSetChunk(m_mux, fourcc, &data, 0) == WEBP_MUX_OK;
    }
    bool Assemble() { return m_mux && WebPMuxAssemble(m_mux, &m_output) == WEBP_MUX_OK; }
    std::span<const std::uint8_t> Output() const { return {m_output.bytes, m_output.size}; }

private:
    WebPMux* m_mux;
    WebPData m_output{};
};

// Lossless under `options.lossless`, else lossy at its quality; on several
// threads when there are several.
bool WebpConfigFor(const EncodeOptions& options, unsigned threads, WebPConfig& config);

// libwebp's passes over the whole picture take seconds on a large one: it
// asks `options.stopped` between steps, and stops when that says so.
void HearStop(WebPPicture& picture, const EncodeOptions& options);

// The rows, top row first, into an allocated ARGB picture of their size
// (what lossless encoding reads).
bool FillWebpPicture(const RowSource& rows, unsigned threads, WebPPicture& picture);
// The rows into an allocated YUV(A) picture of their size (what lossy encoding
// reads), converted band by band on the workers exactly as libwebp converts
// the whole picture.
bool FillWebpPlanes(const RowSource& rows, unsigned threads, WebPPicture& picture);

// Adds the profile (ICCP) and the description (EXIF) that `options` ask for
// to `mux`, and hands the assembled file to the sink.
bool WriteWithMetadata(Mux& mux, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
