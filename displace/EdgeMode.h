// What a displaced lookup past the picture's edge takes: the edge pixel itself
// (clamp, the default, so that nothing of the opposite side enters the
// picture) or the pixel from the opposite edge (wrap, for pictures that tile).
// The words for them are the command line's and the saved file's.
#pragma once

#include <optional>
#include <string_view>

namespace quellix {

enum class EdgeMode { kClamp, kWrap };

constexpr std::string_view EdgeModeKeyword(EdgeMode edges) {
    return edges == EdgeMode::kWrap ? "wrap" : "clamp";
}

constexpr std::optional<EdgeMode> EdgeModeOfKeyword(std::string_view keyword) {
    for (const EdgeMode edges : {EdgeMode::kClamp, EdgeMode::kWrap}) {
        if (keyword == EdgeModeKeyword(edges)) return edges;
    }
    return std::nullopt;
}

}  // namespace quellix
