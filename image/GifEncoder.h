// GIF through giflib, with a palette and error diffusion of our own
// (image/PaletteQuantiser.h): one global palette of up to 256 colours, made
// from the first frame, serves every frame, which suits frames that are the
// same picture displaced anew. Frames that may be transparent give one entry
// to pixels with alpha under 128 and clear the picture between frames.
//
// Frames are dithered on every core, band by band as their rows are made,
// into a frame of palette entries; while the caller renders and dithers the
// next frame, up to three threads of the writer's LZW-compress the frames
// before it, each frame through a giflib encoder of its own (every frame's
// LZW starts afresh, so the bytes do not depend on who made them). So at
// most four frames of entries (a byte a pixel) and their compressed bytes
// are kept. The first frame's rows are made twice: once to count its
// colours for the palette, once to dither them. The sink is called only on
// the caller's thread.
#pragma once

#include "image/PictureEncoding.h"

namespace quellix {

// A one-frame GIF.
bool WriteGif(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink);

}  // namespace quellix
