#include "app/DisplayName.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "image/BmpLoader.h"
#include "render/RenderMessages.h"

namespace quellix {
namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t Utf8Length(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and what lies past Unicode are not text.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    // C1 control characters are no more printable than C0 ones.
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

void AppendEscaped(std::string& out, std::uint8_t byte) {
    // The letters C gives the common control characters; octal for the rest.
    constexpr std::string_view kLettered = "\a\b\t\n\v\f\r";
    constexpr std::string_view kLetters = "abtnvfr";
    if (const std::size_t at = kLettered.find(static_cast<char>(byte));
        byte != 0 && at != std::string_view::npos) {
        out += '\\';
        out += kLetters[at];
        return;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
    out += octal;
}

// The name between single quotes, with what cannot be shown as it is (and
// the quote and backslash themselves) escaped; `needed` tells whether
// anything but those two was.
std::string Escaped(std::string_view bytes, bool& needed) {
    needed = false;
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8Length(bytes, at);
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        if (length == 0 || (length == 1 && IsControl(byte))) {
            AppendEscaped(out, byte);
            needed = true;
            ++at;
            continue;
        }
        if (byte == '\'' || byte == '\\') out += '\\';
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace

std::string DisplayName(const std::filesystem::path& name) {
    bool needed = false;
    const std::string escaped = Escaped(name.native(), needed);
    return needed ? "'" + escaped + "'" : name.native();
}

std::string QuotedName(const std::filesystem::path& name) {
    bool needed = false;
    return "'" + Escaped(name.native(), needed) + "'";
}

std::string OnlyTheFirstDroppedFile(const std::vector<std::filesystem::path>& files) {
    // A box that lists a hundred names is of no use: five say what happened.
    constexpr std::size_t kNamed = 5;
    std::string text =
        "Only the first of the " + std::to_string(files.size()) + " files dropped is opened: " +
        (files.empty() ? std::string() : DisplayName(files.front().filename())) + ". Not opened: ";
    const std::size_t rest = files.empty() ? 0 : files.size() - 1;
    const std::size_t named = std::min(rest, kNamed);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == named && named == rest ? " and " : ", ";
        text += DisplayName(files[i + 1].filename());
    }
    if (rest > named) text += " and " + std::to_string(rest - named) + " more";
    return text + ".";
}

std::string AboutFile(const std::filesystem::path& file, std::string_view message) {
    if (message == kBmpOnly24BitMessage || message == messages::kTextureLoadingFailed) {
        return std::string(message);
    }
    return DisplayName(file.filename()) + ": " + std::string(message);
}

}  // namespace quellix
