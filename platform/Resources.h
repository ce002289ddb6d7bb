// Data carried inside the program, found by number and type.
//
// Types are the names the program uses for its kinds of embedded data:
// "BITMAP" (a picture without its 14-byte file header), "ICON", "STRING" and
// the custom "IDR_DATA". The bytes are read-only and alive for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix {

using ResourceBytes = std::span<const std::uint8_t>;

inline constexpr std::string_view kBitmapResource = "BITMAP";
inline constexpr std::string_view kIconResource = "ICON";
inline constexpr std::string_view kStringResource = "STRING";

// The bytes of resource `id` of `type`, or nothing when the program carries no such resource.
std::optional<ResourceBytes> FindResource(int id, std::string_view type);

// String resource `id`; empty when absent.
std::string LoadStringResource(int id);

}  // namespace quellix
