// Data carried inside the program, found by number and type (ResourceIds.h).
// The bytes are read-only and alive for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "resources/ResourceIds.h"

namespace quellix {

using ResourceBytes = std::span<const std::uint8_t>;

// The bytes of resource `id` of `type`, or nothing when the program carries no such resource.
std::optional<ResourceBytes> FindResource(int id, std::string_view type);

// String resource `id`; empty when absent.
std::string LoadStringResource(int id);

}  // namespace quellix
