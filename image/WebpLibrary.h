// The functions of libwebp, its demuxer and its muxer, each loaded when first called
// (image/CodecLibraries.h). Include it after every other header: from here
// on the functions' names stand for the library's own, looked up once.
#pragma once

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>

#include "image/CodecLibraries.h"

// Each library function's name becomes a macro that names one of three libraries, Webp, WebpDemux
// or WebpMux, and the function to find there. The header's inline wrappers need macros of their
// own: their bodies were compiled before these names were redefined, so they would still call the
// library directly. A call such as WebPDemux(&data) therefore expands twice, first to
// WebPDemuxInternal with its version and then to the lookup. Macros expand where they are used, so
// the order of the definitions here does not matter.
#define WebPConfigInitInternal QUELLIX_CODEC_FUNCTION(Webp, WebPConfigInitInternal)
#define WebPConfigLosslessPreset QUELLIX_CODEC_FUNCTION(Webp, WebPConfigLosslessPreset)
#define WebPDecode QUELLIX_CODEC_FUNCTION(Webp, WebPDecode)
#define WebPEncode QUELLIX_CODEC_FUNCTION(Webp, WebPEncode)
#define WebPFree QUELLIX_CODEC_FUNCTION(Webp, WebPFree)
#define WebPFreeDecBuffer QUELLIX_CODEC_FUNCTION(Webp, WebPFreeDecBuffer)
#define WebPGetFeaturesInternal QUELLIX_CODEC_FUNCTION(Webp, WebPGetFeaturesInternal)
#define WebPInitDecoderConfigInternal QUELLIX_CODEC_FUNCTION(Webp, WebPInitDecoderConfigInternal)
// Having no parameter list, the macro also replaces the bare name, as needed when the function is
// stored in a picture's writer field instead of being called.
#define WebPMemoryWrite QUELLIX_CODEC_FUNCTION(Webp, WebPMemoryWrite)
#define WebPMemoryWriterClear QUELLIX_CODEC_FUNCTION(Webp, WebPMemoryWriterClear)
#define WebPMemoryWriterInit QUELLIX_CODEC_FUNCTION(Webp, WebPMemoryWriterInit)
#define WebPPictureAlloc QUELLIX_CODEC_FUNCTION(Webp, WebPPictureAlloc)
#define WebPPictureFree QUELLIX_CODEC_FUNCTION(Webp, WebPPictureFree)
#define WebPPictureImportRGBA QUELLIX_CODEC_FUNCTION(Webp, WebPPictureImportRGBA)
#define WebPPictureInitInternal QUELLIX_CODEC_FUNCTION(Webp, WebPPictureInitInternal)
#define WebPValidateConfig QUELLIX_CODEC_FUNCTION(Webp, WebPValidateConfig)
// The animation decoder is exported by the demuxer library, not by the one that holds WebPDecode;
// a name listed under the wrong library would not be found.
#define WebPAnimDecoderDelete QUELLIX_CODEC_FUNCTION(WebpDemux, WebPAnimDecoderDelete)
#define WebPAnimDecoderGetInfo QUELLIX_CODEC_FUNCTION(WebpDemux, WebPAnimDecoderGetInfo)
#define WebPAnimDecoderGetNext QUELLIX_CODEC_FUNCTION(WebpDemux, WebPAnimDecoderGetNext)
#define WebPAnimDecoderNewInternal QUELLIX_CODEC_FUNCTION(WebpDemux, WebPAnimDecoderNewInternal)
#define WebPAnimDecoderOptionsInitInternal \
    QUELLIX_CODEC_FUNCTION(WebpDemux, WebPAnimDecoderOptionsInitInternal)
#define WebPDemuxDelete QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxDelete)
#define WebPDemuxGetChunk QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxGetChunk)
#define WebPDemuxGetFrame QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxGetFrame)
#define WebPDemuxInternal QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxInternal)
#define WebPDemuxReleaseChunkIterator \
    QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxReleaseChunkIterator)
#define WebPDemuxReleaseIterator QUELLIX_CODEC_FUNCTION(WebpDemux, WebPDemuxReleaseIterator)
// Likewise the animation encoder is exported by the muxer library.
#define WebPAnimEncoderAdd QUELLIX_CODEC_FUNCTION(WebpMux, WebPAnimEncoderAdd)
#define WebPAnimEncoderAssemble QUELLIX_CODEC_FUNCTION(WebpMux, WebPAnimEncoderAssemble)
#define WebPAnimEncoderDelete QUELLIX_CODEC_FUNCTION(WebpMux, WebPAnimEncoderDelete)
#define WebPAnimEncoderNewInternal QUELLIX_CODEC_FUNCTION(WebpMux, WebPAnimEncoderNewInternal)
#define WebPAnimEncoderOptionsInitInternal \
    QUELLIX_CODEC_FUNCTION(WebpMux, WebPAnimEncoderOptionsInitInternal)
#define WebPMuxAssemble QUELLIX_CODEC_FUNCTION(WebpMux, WebPMuxAssemble)
#define WebPMuxCreateInternal QUELLIX_CODEC_FUNCTION(WebpMux, WebPMuxCreateInternal)
#define WebPMuxDelete QUELLIX_CODEC_FUNCTION(WebpMux, WebPMuxDelete)
#define WebPMuxSetChunk QUELLIX_CODEC_FUNCTION(WebpMux, WebPMuxSetChunk)
#define WebPMuxSetImage QUELLIX_CODEC_FUNCTION(WebpMux, WebPMuxSetImage)
// The entry point behind WebPMuxNew, though its name does not mention the muxer.
#define WebPNewInternal QUELLIX_CODEC_FUNCTION(WebpMux, WebPNewInternal)

// The header's inline wrappers, which call the versioned entry points.
#define WebPGetFeatures(data, size, features) \
    WebPGetFeaturesInternal((data), (size), (features), WEBP_DECODER_ABI_VERSION)
// The version is the one this program was compiled with. The loaded library compares its high byte
// with its own and returns 0 on a mismatch: 0x0208 and 0x0209 agree, 0x0109 and 0x0209 do not.
#define WebPInitDecoderConfig(config) \
    WebPInitDecoderConfigInternal((config), WEBP_DECODER_ABI_VERSION)
// Starts from the default preset at quality 75; WebpConfigFor then sets its own quality and
// method, or applies the lossless preset.
#define WebPConfigInit(config) \
    WebPConfigInitInternal((config), WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)
#define WebPPictureInit(picture) WebPPictureInitInternal((picture), WEBP_ENCODER_ABI_VERSION)
#define WebPDemux(data) WebPDemuxInternal((data), 0, nullptr, WEBP_DEMUX_ABI_VERSION)
// The 1 accepts an incomplete file and reports through state how far parsing got, which lets
// ReadWebp tell a cut file from a damaged one.
#define WebPDemuxPartial(data, state) WebPDemuxInternal((data), 1, (state), WEBP_DEMUX_ABI_VERSION)
#define WebPAnimDecoderOptionsInit(options) \
    WebPAnimDecoderOptionsInitInternal((options), WEBP_DEMUX_ABI_VERSION)
#define WebPAnimDecoderNew(data, options) \
    WebPAnimDecoderNewInternal((data), (options), WEBP_DEMUX_ABI_VERSION)
#define WebPMuxNew() WebPNewInternal(WEBP_MUX_ABI_VERSION)
#define WebPMuxCreate(bitstream, copy) \
    WebPMuxCreateInternal((bitstream), (copy), WEBP_MUX_ABI_VERSION)
#define WebPAnimEncoderOptionsInit(options) \
    WebPAnimEncoderOptionsInitInternal((options), WEBP_MUX_ABI_VERSION)
// Frees the bytes with the library's own allocator, then resets the struct, so clearing twice is
// harmless. The argument is evaluated twice and must not be null. WebPDataInit stays the header's
// inline function, since it calls nothing in the library.
#define WebPDataClear(data) (WebPFree(const_cast<std::uint8_t*>((data)->bytes)), WebPDataInit(data))
// Takes the muxer's version, not the encoder's, because the muxer library checks it.
#define WebPAnimEncoderNew(width, height, options) \
    WebPAnimEncoderNewInternal((width), (height), (options), WEBP_MUX_ABI_VERSION)
