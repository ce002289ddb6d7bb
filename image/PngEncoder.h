// PNG written by us around a zlib stream compressed on all cores: each band
// of rows is filtered and deflated on a worker into its own piece of one
// stream (raw deflate ending in a full flush, the last band finishing it),
// as parallel gzip tools do; the pieces are joined in order and the
// stream's Adler-32 is combined from theirs. The pieces are public so that
// an animated PNG is made of the same stills' streams.
#pragma once

#include <cstdint>
#include <span>

#include "image/PictureEncoding.h"

namespace quellix {

bool WritePng(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

// The signature, IHDR (8-bit RGB, or RGBA with `alpha`), the profile in
// iCCP and the description in tEXt or iTXt: what comes before the pixels.
bool WritePngStart(std::int32_t width, std::int32_t height, bool alpha,
                   const EncodeOptions& options, const ByteSink& sink);

// The rows as one zlib stream on `threads`, one chunk a band: IDAT, or with
// `sequence` fdAT chunks numbered from *sequence on (which is moved past
// them). Stored as RGBA with `alpha`, else RGB (alpha then ignored).
bool WritePngPixels(const RowSource& rows, bool alpha, unsigned threads, std::uint32_t* sequence,
                    const ByteSink& sink);

// One chunk: its length, type, data and CRC.
bool WritePngChunk(const ByteSink& sink, const char (&type)[5], std::span<const std::uint8_t> data);

void PutBig32(std::uint8_t* at, std::uint32_t value);

}  // namespace quellix
