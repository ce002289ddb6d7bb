// libFuzzer entry for the BMP reader. Each input goes to both decoders: as a
// whole file, as a packed picture, and (past its 14-byte file header) as the
// packed picture the file holds. Any result a sound reader could not give
// aborts, so libFuzzer keeps the input: a picture accepted against its own
// header, a buffer of the wrong size or with the wrong rows, a refusal that
// leaves outputs behind or is not explained by exactly one message.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "image/BmpLoader.h"
#include "seams/MessageBox.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

int g_messages = 0;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_bmp: broken: %s\n", what);
    std::abort();
}

// The harness reads the header fields itself, so that what the reader returns
// is compared with the bytes rather than with the reader's own parse.
std::uint32_t U16(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
std::uint32_t U32(Bytes b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }
std::int64_t I32(Bytes b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

struct Result {
    bool ok = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    quellix::PixelBuffer pixels;
    int messages = 0;
};

// Starts from stale outputs, so that a decoder which forgets to clear them on
// a refusal shows.
template <class Decode>
Result Run(Decode decode, Bytes input) {
    Result r;
    r.width = -7;
    r.height = -7;
    r.pixels.reset(new std::uint8_t[4]{});
    g_messages = 0;
    r.ok = decode(input, r.width, r.height, r.pixels);
    r.messages = g_messages;
    return r;
}

void CheckRefusal(const Result& r) {
    // Under ASan a failed allocation aborts rather than returning null, so
    // every refusal here is one made from the bytes: nothing may be left.
    Check(r.pixels == nullptr, "refused, yet pixels returned");
    Check(r.width == 0 && r.height == 0, "refused, yet a size returned");
    // Every refusal is explained, once.
    Check(r.messages == 1, "refused without exactly one message");
}

// `info` is where the information header starts in `source`; the rows were to
// be read from `source` at `offset`.
void CheckPicture(const Result& r, Bytes source, std::size_t info, std::uint64_t offset) {
    Check(r.messages == 0, "a message for a picture that loaded");
    Check(U16(source, info + 12) == 1, "loaded with planes other than 1");
    Check(U16(source, info + 14) == 24, "loaded with a bit count other than 24");
    Check(U32(source, info + 16) == 0, "loaded a compressed picture");
    Check(offset >= info + U32(source, info), "rows overlap the information header");

    const std::int64_t fieldWidth = I32(source, info + 4);
    const std::int64_t fieldHeight = I32(source, info + 8);
    Check(r.width > 0 && r.height > 0, "loaded with a size that is not positive");
    Check(r.width == fieldWidth, "width differs from the header");
    Check(r.height == (fieldHeight < 0 ? -fieldHeight : fieldHeight),
          "height differs from the header");
    Check(r.pixels != nullptr, "loaded without pixels");

    const std::uint64_t stride = (static_cast<std::uint64_t>(r.width) * 3 + 3) / 4 * 4;
    const std::uint64_t bytes = stride * static_cast<std::uint64_t>(r.height);
    Check(quellix::BmpRowStride(r.width) == stride, "BmpRowStride is not the padded row");
    Check(__sanitizer_get_ownership(r.pixels.get()) != 0, "pixels are not one heap block");
    Check(__sanitizer_get_allocated_size(r.pixels.get()) == bytes,
          "buffer is not height x stride bytes");
    const volatile std::uint8_t last = r.pixels[bytes - 1];  // ASan: an overrun shows here
    (void)last;
    Check(offset + bytes <= source.size(), "rows read past the end of the input");

    // Rows come back bottom row first: as stored for a bottom-up picture,
    // reversed for a top-down one.
    const bool topDown = fieldHeight < 0;
    for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(r.height); ++row) {
        const std::uint64_t stored = topDown ? r.height - 1 - row : row;
        Check(std::memcmp(r.pixels.get() + row * stride, source.data() + offset + stored * stride,
                          stride) == 0,
              "a row differs from the input");
    }
}

void CheckFile(const Result& r, Bytes file) {
    if (!r.ok) return CheckRefusal(r);
    Check(file.size() >= 14 + 40, "loaded a file shorter than its headers");
    Check(U16(file, 0) == 0x4D42, "loaded a file without the BM signature");
    CheckPicture(r, file, 14, U32(file, 10));
}

void CheckDib(const Result& r, Bytes dib) {
    if (!r.ok) return CheckRefusal(r);
    Check(dib.size() >= 40, "loaded a packed picture shorter than its header");
    CheckPicture(r, dib, 0, U32(dib, 0));
}

bool DecodeFile(Bytes b, std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
    return quellix::DecodeBmpBytes(b, w, h, p);
}
bool DecodeDib(Bytes b, std::int32_t& w, std::int32_t& h, quellix::PixelBuffer& p) {
    return quellix::DecodeDibBytes(b, w, h, p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Counted, never printed: refusals are the common case and would flood
    // the fuzzer's output.
    quellix::SetMessageBoxTarget([](const std::string&) { ++g_messages; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);

    const Result file = Run(DecodeFile, input);
    CheckFile(file, input);
    CheckDib(Run(DecodeDib, input), input);

    if (size < 14) return 0;
    const Bytes body = input.subspan(14);
    const Result inner = Run(DecodeDib, body);
    CheckDib(inner, body);

    // A file whose rows follow its headers holds a packed picture after the
    // file header; both readers must then make the same picture of it.
    if (file.ok && U32(input, 10) == std::uint64_t{14} + U32(input, 14)) {
        Check(inner.ok, "the file loads but the packed picture inside it does not");
        Check(inner.width == file.width && inner.height == file.height,
              "file and packed picture differ in size");
        const std::size_t bytes =
            quellix::BmpRowStride(file.width) * static_cast<std::size_t>(file.height);
        Check(std::memcmp(inner.pixels.get(), file.pixels.get(), bytes) == 0,
              "file and packed picture differ in their pixels");
    }
    return 0;
}
