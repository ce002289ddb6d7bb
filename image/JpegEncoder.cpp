#include "image/JpegEncoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "image/BandPipeline.h"
#include "image/ConvertedBands.h"

namespace quellix {
namespace {

constexpr std::size_t kOutputBytes = 256 * 1024;
// A COM segment holds at most 65533 bytes.
constexpr std::size_t kMaxComment = 65533;

// Everything libjpeg touches, in one place whose address it knows. libjpeg
// reports errors by longjmp to the last Guarded call: nothing between that
// call and the library may own anything that needs destroying.
struct JpegState {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    const ByteSink* sink = nullptr;
    std::vector<JOCTET> buffer;
    bool created = false;

    JpegState() = default;
    ~JpegState() {
        if (created) jpeg_destroy_compress(&info);
    }
    JpegState(const JpegState&) = delete;
    JpegState& operator=(const JpegState&) = delete;
};

JpegState& StateOf(j_common_ptr info) { return *static_cast<JpegState*>(info->client_data); }
JpegState& StateOf(j_compress_ptr info) { return *static_cast<JpegState*>(info->client_data); }

[[noreturn]] void Fail(j_common_ptr info) { std::longjmp(StateOf(info).jump, 1); }
void Silent(j_common_ptr /*info*/) {}

bool Deliver(JpegState& state, std::size_t bytes) {
    try {
        return (*state.sink)({state.buffer.data(), bytes});
    } catch (...) {
        return false;
    }
}

void StartOutput(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    info->dest->next_output_byte = state.buffer.data();
    info->dest->free_in_buffer = state.buffer.size();
}

boolean EmptyOutput(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    // The whole buffer, whatever free_in_buffer says: libjpeg's rule here.
    if (!Deliver(state, state.buffer.size())) Fail(reinterpret_cast<j_common_ptr>(info));
    StartOutput(info);
    return TRUE;
}

void EndOutput(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    const std::size_t used = state.buffer.size() - info->dest->free_in_buffer;
    if (used > 0 && !Deliver(state, used)) Fail(reinterpret_cast<j_common_ptr>(info));
}

// Runs one call into libjpeg; false when it failed (or the sink refused).
template <class Call>
bool Guarded(JpegState& state, const Call& call) {
    if (setjmp(state.jump) != 0) return false;
    call();
    return true;
}

}  // namespace

bool WriteJpeg(const RowSource& rows, const EncodeOptions& options, const ByteSink& sink) {
    if (rows.Width() > JPEG_MAX_DIMENSION || rows.Height() > JPEG_MAX_DIMENSION) return false;
    JpegState state;
    state.sink = &sink;
    state.buffer.resize(kOutputBytes);
    state.info.client_data = &state;
    state.info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = Fail;
    state.errors.output_message = Silent;
    state.destination.init_destination = StartOutput;
    state.destination.empty_output_buffer = EmptyOutput;
    state.destination.term_destination = EndOutput;

    // Opaque BGR rows go to libjpeg as they are; anything with alpha is laid
    // over white first.
    const bool bgr = rows.Layout() == PixelLayout::Bgr24;
    const StoredPixels pixels = bgr ? StoredPixels::Bgr : StoredPixels::Rgb;
    const int quality = std::clamp(options.quality, 1, 100);
    const std::string_view comment = std::string_view(options.description).substr(0, kMaxComment);

    const bool started = Guarded(state, [&] {
        jpeg_create_compress(&state.info);
        state.created = true;
        state.info.dest = &state.destination;
        state.info.image_width = static_cast<JDIMENSION>(rows.Width());
        state.info.image_height = static_cast<JDIMENSION>(rows.Height());
        state.info.input_components = 3;
        state.info.in_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
        jpeg_set_defaults(&state.info);
        jpeg_set_quality(&state.info, quality, TRUE);
        // The exact transform: with SIMD as fast here as the inexact one,
        // which loses detail at high qualities.
        state.info.dct_method = JDCT_ISLOW;
        // One pass over the data: optimised Huffman tables only make the
        // file a little smaller and cost a second pass; the quality is the same.
        state.info.optimize_coding = FALSE;
        if (quality >= 90) {
            // Halving the colour's resolution would undo what such a quality
            // asks for, most of all on scattered pixels.
            for (int c = 0; c < state.info.num_components; ++c) {
                state.info.comp_info[c].h_samp_factor = 1;
                state.info.comp_info[c].v_samp_factor = 1;
            }
        }
        jpeg_start_compress(&state.info, TRUE);
        if (!options.iccProfile.empty()) {
            jpeg_write_icc_profile(&state.info, options.iccProfile.data(),
                                   static_cast<unsigned>(options.iccProfile.size()));
        }
        if (!comment.empty()) {
            jpeg_write_marker(&state.info, JPEG_COM,
                              reinterpret_cast<const JOCTET*>(comment.data()),
                              static_cast<unsigned>(comment.size()));
        }
    });
    if (!started) return false;

    std::vector<JSAMPROW> pointers;
    const std::size_t stride = static_cast<std::size_t>(rows.Width()) * 3;
    const bool written = ForEachConvertedBand(
        rows, pixels, stride, RowOrder::TopDown, EncoderThreads(options.threads),
        [&](const ConvertedBand& band) {
            pointers.resize(static_cast<std::size_t>(band.count));
            for (std::size_t r = 0; r < pointers.size(); ++r) {
                pointers[r] = const_cast<JSAMPROW>(band.rows + band.stride * r);
            }
            return Guarded(state, [&] {
                JDIMENSION done = 0;
                while (done < pointers.size()) {
                    done += jpeg_write_scanlines(&state.info, pointers.data() + done,
                                                 static_cast<JDIMENSION>(pointers.size()) - done);
                }
            });
        });
    return written && Guarded(state, [&] { jpeg_finish_compress(&state.info); });
}

}  // namespace quellix
