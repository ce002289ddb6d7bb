// Animations made for the tests, the fuzzer's seeds and the benchmarks, with
// every field chosen: GIFs through giflib's own encoder (screen, colour
// maps, each image's place, interlacing, transparent index, disposal and
// delay, the loop count, an ICC profile), and animated PNGs assembled here
// from libpng's encodes of each frame (acTL, fcTL and fdAT around the IDAT
// data libpng wrote, split over as many chunks as asked), plus a way to
// change one chunk of a PNG file afterwards.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/PictureEncoders.h"

namespace quellix::test {

// ---------------------------------------------------------------------------
// GIF

struct GifImagePlan {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    std::vector<GifColorType> localMap{};  // empty: the global one
    bool control = true;                   // a graphics control extension before it
    int transparent = NO_TRANSPARENT_COLOR;
    int disposal = DISPOSAL_UNSPECIFIED;
    int delay = 0;  // hundredths of a second
    // The colour index of the image's pixel (x, y), from its top-left corner.
    std::function<int(int x, int y)> index{};
    // In place of the coded pixels: these bytes as the image's data, in
    // sub-blocks, after the code size giflib writes.
    std::optional<Bytes> rawData{};
};

struct GifPlan {
    int width = 0;
    int height = 0;
    std::vector<GifColorType> globalMap{};  // empty: none
    std::optional<int> loops{};             // a NETSCAPE2.0 block
    Bytes icc{};                            // an ICCRGBG1 block
    std::vector<GifImagePlan> frames{};
};

// `count` colours, each far from the others, from `seed`.
inline std::vector<GifColorType> GifColours(int count, int seed = 0) {
    std::vector<GifColorType> colours;
    for (int i = 0; i < count; ++i) {
        const int k = i + seed;
        colours.push_back({static_cast<GifByteType>(k * 37 + 11), static_cast<GifByteType>(k * 91),
                           static_cast<GifByteType>(255 - k * 53)});
    }
    return colours;
}

inline ColorMapObject* GifMap(std::vector<GifColorType> colours) {
    if (colours.empty()) return nullptr;
    std::size_t size = 2;
    while (size < colours.size()) size *= 2;
    colours.resize(size, GifColorType{0, 0, 0});
    return GifMakeMapObject(static_cast<int>(size), colours.data());
}

// Rows in the order an interlaced image holds them.
inline std::vector<int> GifRowOrder(bool interlaced, int height) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    const int start[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    }
    return rows;
}

inline Bytes MakeGif(const GifPlan& plan) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int count) {
            auto* bytes = static_cast<Bytes*>(file->UserData);
            bytes->insert(bytes->end(), data, data + count);
            return count;
        },
        &error);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = GifMap(plan.globalMap);
    EGifPutScreenDesc(gif, plan.width, plan.height, 8, 0, global);
    GifFreeMapObject(global);
    if (plan.loops) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        const GifByteType count[3] = {1, static_cast<GifByteType>(*plan.loops & 0xFF),
                                      static_cast<GifByteType>(*plan.loops >> 8)};
        EGifPutExtensionBlock(gif, 3, count);
        EGifPutExtensionTrailer(gif);
    }
    if (!plan.icc.empty()) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "ICCRGBG1012");
        for (std::size_t at = 0; at < plan.icc.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, plan.icc.size() - at);
            EGifPutExtensionBlock(gif, static_cast<int>(n), plan.icc.data() + at);
        }
        EGifPutExtensionTrailer(gif);
    }
    for (const GifImagePlan& frame : plan.frames) {
        if (frame.control) {
            GraphicsControlBlock control{};
            control.DisposalMode = frame.disposal;
            control.DelayTime = frame.delay;
            control.TransparentColor = frame.transparent;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        ColorMapObject* local = GifMap(frame.localMap);
        // giflib forgets the image before's local map, unfreed, when this one has none.
        if (!local && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         local);
        GifFreeMapObject(local);
        if (frame.rawData) {
            const Bytes& raw = *frame.rawData;
            for (std::size_t at = 0; at < raw.size(); at += 255) {
                Bytes block = {
                    static_cast<std::uint8_t>(std::min<std::size_t>(255, raw.size() - at))};
                block.insert(block.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                             raw.begin() + static_cast<std::ptrdiff_t>(at + block[0]));
                EGifPutCodeNext(gif, block.data());
            }
            EGifPutCodeNext(gif, nullptr);
            continue;
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
        for (const int y : GifRowOrder(frame.interlaced, frame.height)) {
            for (int x = 0; x < frame.width; ++x) {
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(frame.index(x, y));
            }
            EGifPutLine(gif, line.data(), frame.width);
        }
    }
    EGifCloseFile(gif, &error);
    return out;
}

// What a viewer first shows of `plan`: its first image on a transparent
// screen, a transparent index leaving it so, an index past the colour map black.
inline Rgba GifFirstFrame(const GifPlan& plan) {
    Rgba out{plan.width, plan.height,
             Bytes(static_cast<std::size_t>(plan.width) * plan.height * 4, 0)};
    const GifImagePlan& frame = plan.frames.front();
    const auto& map = frame.localMap.empty() ? plan.globalMap : frame.localMap;
    for (int y = 0; y < frame.height && frame.top + y < plan.height; ++y) {
        for (int x = 0; x < frame.width && frame.left + x < plan.width; ++x) {
            const int index = frame.index(x, y);
            if (index == frame.transparent) continue;
            std::uint8_t* p = out.At(frame.left + x, frame.top + y);
            const bool known = static_cast<std::size_t>(index) < map.size();
            p[0] = known ? map[static_cast<std::size_t>(index)].Red : 0;
            p[1] = known ? map[static_cast<std::size_t>(index)].Green : 0;
            p[2] = known ? map[static_cast<std::size_t>(index)].Blue : 0;
            p[3] = 255;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Animated PNG

struct PngChunk {
    std::string type;
    Bytes data;
};

inline std::vector<PngChunk> PngChunks(const Bytes& file) {
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = static_cast<std::size_t>(file[at]) << 24 |
                                   static_cast<std::size_t>(file[at + 1]) << 16 |
                                   static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
        if (at + 12 + length > file.size()) break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                          Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

inline void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The chunk as a file holds it, its checksum right.
inline Bytes ChunkBytes(const std::string& type, const Bytes& data) {
    Bytes out;
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // Not with no bytes: crc32 over a null buffer gives its start value.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    Put32(out, static_cast<std::uint32_t>(crc));
    return out;
}

inline Bytes PngFromChunks(const std::vector<PngChunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        const Bytes bytes = ChunkBytes(chunk.type, chunk.data);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

enum : std::uint8_t { kApngDisposeNone = 0, kApngDisposeBackground = 1, kApngDisposePrevious = 2 };
enum : std::uint8_t { kApngBlendSource = 0, kApngBlendOver = 1 };

struct ApngFramePlan {
    // The frame's own pixels, top row first; its size is the frame's.
    Rgba pixels{};
    int left = 0;
    int top = 0;
    int delayNumerator = 1;
    int delayDenominator = 10;
    std::uint8_t dispose = kApngDisposeNone;
    std::uint8_t blend = kApngBlendSource;
    int parts = 1;  // data chunks its data is split over
};

struct ApngPlan {
    int width = 0;
    int height = 0;
    // How frames are coded: RGB, RGBA or a palette (with tRNS) made of the
    // frames' colours; 8 or 16 bits for RGB and RGBA.
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlaced = false;
    std::optional<Rgba> defaultImage{};  // shown by readers without APNG, not a frame
    std::vector<ApngFramePlan> frames{};
    int plays = 0;
    std::optional<std::uint32_t> declaredFrames{};  // acTL's count, when not the true one
};

inline Bytes MakeApng(const ApngPlan& plan) {
    // One palette for every frame, of every colour they use.
    std::vector<std::array<std::uint8_t, 4>> palette;
    const auto entry = [&](const std::uint8_t* p) {
        const std::array<std::uint8_t, 4> c{p[0], p[1], p[2], p[3]};
        for (std::size_t i = 0; i < palette.size(); ++i) {
            if (palette[i] == c) return static_cast<unsigned>(i);
        }
        palette.push_back(c);
        return static_cast<unsigned>(palette.size() - 1);
    };
    std::vector<const Rgba*> pictures;
    if (plan.defaultImage) pictures.push_back(&*plan.defaultImage);
    for (const ApngFramePlan& frame : plan.frames) pictures.push_back(&frame.pixels);
    if (plan.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (const Rgba* picture : pictures) {
            for (std::size_t i = 0; i < picture->pixels.size(); i += 4) entry(&picture->pixels[i]);
        }
    }
    const auto encode = [&](const Rgba& picture) {
        PngLayout layout;
        layout.width = picture.width;
        layout.height = picture.height;
        layout.colourType = plan.colourType;
        layout.depth = plan.depth;
        layout.interlaced = plan.interlaced;
        for (const auto& c : palette) {
            layout.palette.push_back({c[0], c[1], c[2]});
            layout.paletteAlpha.push_back(c[3]);
        }
        const bool wide = plan.depth == 16;
        layout.sample = [&, wide](int x, int y, int channel) -> unsigned {
            const std::uint8_t* p = picture.At(x, y);
            if (plan.colourType == PNG_COLOR_TYPE_PALETTE) return entry(p);
            return wide ? p[channel] * 257u : p[channel];
        };
        return PngChunks(EncodePng(layout));
    };
    const auto data = [](const std::vector<PngChunk>& chunks) {
        Bytes all;
        for (const PngChunk& chunk : chunks) {
            if (chunk.type == "IDAT") all.insert(all.end(), chunk.data.begin(), chunk.data.end());
        }
        return all;
    };
    std::vector<PngChunk> out;
    std::uint32_t sequence = 0;
    const auto parts = [&](const Bytes& all, int count, bool idat) {
        const std::size_t each =
            (all.size() + static_cast<std::size_t>(count) - 1) / static_cast<std::size_t>(count);
        for (std::size_t at = 0; at < all.size(); at += each) {
            Bytes part;
            if (!idat) Put32(part, sequence++);
            part.insert(part.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + each)));
            out.push_back({idat ? "IDAT" : "fdAT", part});
        }
    };
    const auto control = [&](const ApngFramePlan& frame) {
        Bytes d;
        Put32(d, sequence++);
        Put32(d, static_cast<std::uint32_t>(frame.pixels.width));
        Put32(d, static_cast<std::uint32_t>(frame.pixels.height));
        Put32(d, static_cast<std::uint32_t>(frame.left));
        Put32(d, static_cast<std::uint32_t>(frame.top));
        d.push_back(static_cast<std::uint8_t>(frame.delayNumerator >> 8));
        d.push_back(static_cast<std::uint8_t>(frame.delayNumerator));
        d.push_back(static_cast<std::uint8_t>(frame.delayDenominator >> 8));
        d.push_back(static_cast<std::uint8_t>(frame.delayDenominator));
        d.push_back(frame.dispose);
        d.push_back(frame.blend);
        out.push_back({"fcTL", d});
    };

    const std::vector<PngChunk> first = encode(*pictures.front());
    for (const PngChunk& chunk : first) {
        if (chunk.type != "IHDR") continue;
        Bytes header = chunk.data;
        for (int i = 0; i < 4; ++i) {
            header[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(plan.width >> (24 - 8 * i));
            header[static_cast<std::size_t>(4 + i)] =
                static_cast<std::uint8_t>(plan.height >> (24 - 8 * i));
        }
        out.push_back({"IHDR", header});
    }
    Bytes actl;
    Put32(actl, plan.declaredFrames.value_or(static_cast<std::uint32_t>(plan.frames.size())));
    Put32(actl, static_cast<std::uint32_t>(plan.plays));
    out.push_back({"acTL", actl});
    for (const PngChunk& chunk : first) {
        if (chunk.type == "PLTE" || chunk.type == "tRNS") out.push_back(chunk);
    }
    std::size_t next = 0;
    if (plan.defaultImage) {
        parts(data(first), 1, true);
    } else {
        control(plan.frames[0]);
        parts(data(first), plan.frames[0].parts, true);
        next = 1;
    }
    for (; next < plan.frames.size(); ++next) {
        control(plan.frames[next]);
        parts(data(encode(plan.frames[next].pixels)), plan.frames[next].parts, false);
    }
    out.push_back({"IEND", {}});
    return PngFromChunks(out);
}

// `file` with the data of its `nth` chunk of `type` changed by `change`; the
// checksum made to fit the new data when `fixChecksum`, left as it was otherwise.
inline Bytes ChangedChunk(const Bytes& file, const std::string& type, int nth,
                          const std::function<void(Bytes&)>& change, bool fixChecksum) {
    Bytes out(file.begin(), file.begin() + 8);
    int seen = 0;
    for (const PngChunk& chunk : PngChunks(file)) {
        PngChunk changed = chunk;
        const bool target = chunk.type == type && seen++ == nth;
        if (target) change(changed.data);
        Bytes bytes = ChunkBytes(changed.type, changed.data);
        if (target && !fixChecksum) {
            const Bytes original = ChunkBytes(chunk.type, chunk.data);
            std::copy(original.end() - 4, original.end(), bytes.end() - 4);
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace quellix::test
