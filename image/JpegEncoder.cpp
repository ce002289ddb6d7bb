#include "image/JpegEncoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "image/BandPipeline.h"
#include "image/ConvertedBands.h"

// Last: from here on the library's names stand for its functions, loaded when first called.
#include "image/JpegLibrary.h"

namespace quellix {
namespace {

// A COM segment holds at most 65533 bytes.
constexpr std::size_t kMaxComment = 65533;
// A restart interval is a 16-bit count of MCUs.
constexpr std::size_t kMaxRestartInterval = 65535;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfFrame = 0xC0;  // baseline
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kRestartInterval = 0xDD;
constexpr std::uint8_t kRestart0 = 0xD0;
constexpr std::uint8_t kEndOfImage = 0xD9;

// What every band's compressor is told alike.
struct JpegSettings {
    JDIMENSION width;
    bool bgr;
    int quality;
};

// One compressor and what it touches, in one place whose address libjpeg
// knows: the file it makes goes to `bytes`. libjpeg reports errors by
// longjmp to the last Guarded call: nothing between that call and the
// library may own anything that needs destroying.
struct BandCompressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    std::vector<JOCTET> bytes;
    bool created = false;

    BandCompressor() = default;
    ~BandCompressor() {
        if (created) jpeg_destroy_compress(&info);
    }
    BandCompressor(const BandCompressor&) = delete;
    BandCompressor& operator=(const BandCompressor&) = delete;
};

BandCompressor& StateOf(j_common_ptr info) {
    return *static_cast<BandCompressor*>(info->client_data);
}
BandCompressor& StateOf(j_compress_ptr info) {
    return *static_cast<BandCompressor*>(info->client_data);
}

[[noreturn]] void Fail(j_common_ptr info) { std::longjmp(StateOf(info).jump, 1); }
void Silent(j_common_ptr /*info*/) {}

void StartOutput(j_compress_ptr info) {
    BandCompressor& state = StateOf(info);
    if (state.bytes.size() < 4096) state.bytes.resize(4096);
    info->dest->next_output_byte = state.bytes.data();
    info->dest->free_in_buffer = state.bytes.size();
}

// The whole buffer is full, whatever free_in_buffer says: libjpeg's rule here.
boolean GrowOutput(j_compress_ptr info) {
    BandCompressor& state = StateOf(info);
    const std::size_t used = state.bytes.size();
    try {
        state.bytes.resize(used * 2);
    } catch (...) {
        Fail(reinterpret_cast<j_common_ptr>(info));
    }
    info->dest->next_output_byte = state.bytes.data() + used;
    info->dest->free_in_buffer = state.bytes.size() - used;
    return TRUE;
}

void EndOutput(j_compress_ptr info) {
    BandCompressor& state = StateOf(info);
    state.bytes.resize(state.bytes.size() - info->dest->free_in_buffer);
}

// Runs one call into libjpeg; false when it failed.
template <class Call>
bool Guarded(BandCompressor& state, const Call& call) {
    if (setjmp(state.jump) != 0) return false;
    call();
    return true;
}

bool Create(BandCompressor& state) {
    state.info.client_data = &state;
    state.info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = Fail;
    state.errors.output_message = Silent;
    state.destination.init_destination = StartOutput;
    state.destination.empty_output_buffer = GrowOutput;
    state.destination.term_destination = EndOutput;
    return Guarded(state, [&] {
        jpeg_create_compress(&state.info);
        state.created = true;
        state.info.dest = &state.destination;
    });
}

// Quality 90 and above keeps the colour at full resolution; below it the
// colour is halved each way, and an MCU is 16 x 16 pixels.
int McuSide(int quality) { return quality >= 90 ? DCTSIZE : 2 * DCTSIZE; }

// A whole JPEG file of `count` rows, from the settings and `markers`.
bool CompressBand(BandCompressor& state, const JpegSettings& settings, const ConvertedBand& band,
                  const EncodeOptions* markers) {
    if (!state.created && !Create(state)) return false;
    std::vector<JSAMPROW> pointers(static_cast<std::size_t>(band.count));
    for (std::size_t r = 0; r < pointers.size(); ++r) pointers[r] = band.rows + band.stride * r;
    state.bytes.clear();
    return Guarded(state, [&] {
        jpeg_compress_struct& info = state.info;
        info.image_width = settings.width;
        info.image_height = static_cast<JDIMENSION>(band.count);
        info.input_components = 3;
        info.in_color_space = settings.bgr ? JCS_EXT_BGR : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, settings.quality, TRUE);
        // The exact transform: with SIMD as fast here as the inexact one,
        // which loses detail at high qualities.
        info.dct_method = JDCT_ISLOW;
        // One pass over the data: optimised Huffman tables only make the
        // file a little smaller and cost a second pass; the quality is the
        // same. The standard tables are also what lets bands be joined.
        info.optimize_coding = FALSE;
        if (settings.quality >= 90) {
            // Halving the colour's resolution would undo what such a quality
            // asks for, most of all on scattered pixels.
            for (int c = 0; c < info.num_components; ++c) {
                info.comp_info[c].h_samp_factor = 1;
                info.comp_info[c].v_samp_factor = 1;
            }
        }
        jpeg_start_compress(&info, TRUE);
        if (markers && !markers->iccProfile.empty()) {
            jpeg_write_icc_profile(&info, markers->iccProfile.data(),
                                   static_cast<unsigned>(markers->iccProfile.size()));
        }
        const std::string_view comment =
            markers ? std::string_view(markers->description).substr(0, kMaxComment)
                    : std::string_view();
        if (!comment.empty()) {
            jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                              static_cast<unsigned>(comment.size()));
        }
        JDIMENSION done = 0;
        while (done < pointers.size()) {
            done += jpeg_write_scanlines(&info, pointers.data() + done,
                                         static_cast<JDIMENSION>(pointers.size()) - done);
        }
        jpeg_finish_compress(&info);
    });
}

// Where a band's file has its entropy-coded data: after the scan's header,
// up to the end-of-image marker.
struct BandParts {
    std::size_t frameHeight = 0;  // of the frame's height field
    std::size_t scan = 0;         // of the scan's header
    std::size_t data = 0;         // first byte after it
    std::size_t end = 0;          // the end-of-image marker
};

bool FindParts(const std::vector<JOCTET>& file, BandParts& parts) {
    if (file.size() < 4 || file[file.size() - 2] != kMarker || file.back() != kEndOfImage) {
        return false;
    }
    parts.end = file.size() - 2;
    // Segments after the start-of-image marker, each with its length.
    for (std::size_t at = 2; at + 4 <= parts.end;) {
        if (file[at] != kMarker) return false;
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (marker == kStartOfFrame) parts.frameHeight = at + 5;
        if (marker == kStartOfScan) {
            parts.scan = at;
            parts.data = at + 2 + length;
            return parts.frameHeight > 0 && parts.data <= parts.end;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

// Each band of rows is compressed on the worker that made it, as a JPEG of
// its own with the same tables, and the bands' entropy-coded data are
// joined with restart markers between them: a restart starts the DC
// prediction afresh, so the file is exactly the one libjpeg makes of the
// whole picture with a restart at every band, and decodes to the same pixels
// as a file without restarts. A picture of one band is libjpeg's own file.
bool WriteJpeg(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    if (rows.Width() > JPEG_MAX_DIMENSION || rows.Height() > JPEG_MAX_DIMENSION) return false;
    // Opaque BGR rows go to libjpeg as they are; anything with alpha is laid
    // over white first.
    const bool bgr = rows.Layout() == PixelLayout::Bgr24;
    const JpegSettings settings{static_cast<JDIMENSION>(rows.Width()), bgr,
                                std::clamp(options.quality, 1, 100)};
    const int mcu = McuSide(settings.quality);
    const std::size_t stride = static_cast<std::size_t>(rows.Width()) * 3;
    const auto mcusPerRow =
        (static_cast<std::size_t>(rows.Width()) + static_cast<std::size_t>(mcu) - 1) /
        static_cast<std::size_t>(mcu);
    ConvertedBandWork work;
    // Bands of whole rows of MCUs.
    work.rowMultiple = mcu;
    const unsigned threads = EncoderThreads(options.threads);
    std::vector<BandCompressor> compressors(ConvertedBandSlots(threads));
    work.finish = [&](const ConvertedBand& band) {
        return CompressBand(compressors[band.slot], settings, band,
                            band.firstRow == 0 ? &options : nullptr);
    };
    std::size_t taken = 0;
    work.take = [&](const ConvertedBand& band) {
        std::vector<JOCTET>& file = compressors[band.slot].bytes;
        BandParts parts;
        if (!FindParts(file, parts)) return false;
        const bool first = taken++ == 0;
        const bool last = band.firstRow + band.count == rows.Height();
        if (first && last) return sink(file);
        const std::span<const std::uint8_t> data(file.data() + parts.data, parts.end - parts.data);
        if (first) {
            // The first band's headers are the file's, for the whole height
            // and with the interval between restarts.
            file[parts.frameHeight] = static_cast<JOCTET>(rows.Height() >> 8);
            file[parts.frameHeight + 1] = static_cast<JOCTET>(rows.Height());
            // Every band but the last is as tall as the first. The bands
            // hold about 256 KiB of rows, far below the largest interval.
            const std::size_t interval = mcusPerRow * static_cast<std::size_t>(band.count / mcu);
            if (interval > kMaxRestartInterval) return false;
            const std::array<std::uint8_t, 6> restarts = {kMarker,
                                                          kRestartInterval,
                                                          0,
                                                          4,
                                                          static_cast<std::uint8_t>(interval >> 8),
                                                          static_cast<std::uint8_t>(interval)};
            if (!sink({file.data(), parts.scan}) || !sink(restarts) ||
                !sink({file.data() + parts.scan, parts.data - parts.scan})) {
                return false;
            }
        } else {
            const std::array<std::uint8_t, 2> restart = {
                kMarker, static_cast<std::uint8_t>(kRestart0 + (taken - 2) % 8)};
            if (!sink(restart)) return false;
        }
        if (!sink(data)) return false;
        if (last) {
            const std::array<std::uint8_t, 2> end = {kMarker, kEndOfImage};
            return sink(end);
        }
        return true;
    };
    return ForEachConvertedBand(rows, bgr ? StoredPixels::Bgr : StoredPixels::Rgb, stride,
                                RowOrder::TopDown, threads, work);
}

}  // namespace quellix
