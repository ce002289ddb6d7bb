// Pictures written as files: a 24-bit BMP (40-byte header, rows bottom-up,
// the layout the BMP reader loads back) or an 8-bit RGB PNG. Both encoders
// stream their bytes to a sink in order, so nothing picture-sized is copied.
// No toolkit, no GL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "image/Picture.h"

namespace quellix {

// Takes the next bytes of a file; false stops the encoder.
using ByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

enum class PictureFormat { Png, Bmp };

// The format a file name asks for by its extension (any case); nothing for
// other names.
std::optional<PictureFormat> PictureFormatOfName(const std::filesystem::path& name);

// False when the sink refused bytes or the picture cannot be stored that way.
bool WriteBmp(const Picture& picture, const ByteSink& sink);
// Deterministic: the same picture gives the same bytes. The displaced picture
// is opaque, so there is no alpha channel.
bool WritePng(const Picture& picture, const ByteSink& sink);

bool WritePicture(const Picture& picture, PictureFormat format, const ByteSink& sink);

}  // namespace quellix
