/*
 * Wraps one libavcodec encoder. Open turns a raw stream format and the filter's settings into a
 * configured codec context, plus a buffer pool sized for one 4:2:0 picture. Convert fills a pooled
 * frame from a packed picture, and Encode or Flush feed the codec and pass each packet that comes
 * out to a sink through Drain. Open must come before Convert, Encode or OutputFormat. Close, which
 * Open and the destructor also run, frees the context, packet and pool and resets the time check,
 * so a core can be reopened with another format.
 */
#include "video_encoder_core.h"

#include <platform/media/errors.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "pixel_convert.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

namespace vex::codecs {
namespace {

// Indexed by the speed setting, 0 to 9; Open clamps the index into that range.
const char *const kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Maps libavcodec's H.264 profile number to a libx264 profile name. Both baseline numbers give
// "baseline", and any other number, -1 included, gives "high".
const char *X264Profile(int profile) {
    switch (profile) {
        case FF_PROFILE_H264_BASELINE:
        case FF_PROFILE_H264_CONSTRAINED_BASELINE:
            return "baseline";
        case FF_PROFILE_H264_MAIN:
            return "main";
        case FF_PROFILE_H264_HIGH_422:
            return "high422";
        default:
            return "high";
    }
}

}  // namespace

// Checks the four 1000/1001 rates first, then whole numbers, each within 0.005 frames a second.
// Example: 333667 gives 29.97000, within 0.005 of 30000/1001, so it returns 30000/1001. 400000
// gives 25.0, which no NTSC rate is near, so it returns 25/1. Any other rate becomes the nearest
// ratio with terms up to 1,000,000, and a frame time of zero or less falls back to 30/1.
AVRational FrameRateOf(REFERENCE_TIME frameTime) {
    if (frameTime <= 0) return {30, 1};
    const double rate = 1e7 / static_cast<double>(frameTime);
    for (int base : {24, 30, 60, 120}) {
        const double ntsc = base * 1000.0 / 1001.0;
        if (std::abs(rate - ntsc) < 0.005) return {base * 1000, 1001};
    }
    const double rounded = std::round(rate);
    if (std::abs(rate - rounded) < 0.005) return {static_cast<int>(rounded), 1};
    return av_d2q(rate, 1'000'000);
}

VideoEncoderCore::~VideoEncoderCore() {
    Close();
}

void VideoEncoderCore::Close() {
    avcodec_free_context(&context_);
    av_buffer_pool_uninit(&pool_);  // freed once the pictures still out come back
    av_packet_free(&packet_);
    // Reset so the first picture after a reopen is taken at whatever time it carries.
    lastPts_ = INT64_MIN;
}

bool VideoEncoderCore::Open(const StreamFormat &input, const VideoEncoderSettings &s,
                            std::string *error) {
    // Closing first lets the same core be reopened, as the filter does when the first picture's
    // scan differs from the connected type.
    Close();
    input_ = input;
    // H.264 is asked for libx264 by name; other codecs take libavcodec's default encoder for the
    // id.
    const AVCodec *codec = s.codec == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264")
                                                       : avcodec_find_encoder(s.codec);
    if (codec == nullptr) {
        if (error) *error = "encoder not available";
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    // Allocation failure throws, so a false return only ever means a missing or refusing codec.
    if (!context_ || !packet_) throw std::bad_alloc();
    const AVRational rate = FrameRateOf(input.frameTime);
    context_->width = input.width;
    context_->height = input.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->framerate = rate;
    // The time base is one frame, so picture times become frame counts: at 25/1, a picture at 0.4
    // s gets pts 10.
    context_->time_base = av_inv_q(rate);
    context_->sample_aspect_ratio = SampleAspect(input);
    context_->bit_rate = s.bitRate;
    context_->gop_size = std::max(1, s.gopLength);
    context_->max_b_frames = std::max(0, s.bFrames);
    context_->thread_count = s.threads;
    if (s.profile >= 0) context_->profile = s.profile;
    if (s.level >= 0) context_->level = s.level;
    // With constant bit rate, the ceiling is the bit rate itself. Example: bitRate 15,000,000 with
    // maxBitRate 25,000,000 gives rc_max_rate 25,000,000 and a buffer of one second at that rate.
    // A ceiling below the bit rate is raised to it, and a ceiling of 0 leaves both fields at the
    // codec's defaults.
    const int ceiling = s.constantBitRate ? s.bitRate : s.maxBitRate;
    if (ceiling > 0) {
        context_->rc_max_rate = std::max(ceiling, s.bitRate);
        context_->rc_buffer_size = static_cast<int>(context_->rc_max_rate);
    }
    // A minimum of zero or one above the bit rate is ignored.
    if (s.constantBitRate)
        context_->rc_min_rate = s.bitRate;
    else if (s.minBitRate > 0 && s.minBitRate <= s.bitRate)
        context_->rc_min_rate = s.minBitRate;
    // Interlaced coding needs both an interlaced input and the Interlace setting; otherwise the
    // pictures are coded progressive.
    const bool interlaced = input.interlaced && s.interlace;
    if (interlaced) {
        context_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        context_->field_order = input.topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        context_->field_order = AV_FIELD_PROGRESSIVE;
    }
    AVDictionary *options = nullptr;
    if (s.codec == AV_CODEC_ID_H264) {
        // MP4 keeps the parameter sets in its sample description.
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_dict_set(&options, "preset", kX264Presets[std::clamp(s.speed, 0, 9)], 0);
        av_dict_set(&options, "profile", X264Profile(s.profile), 0);
        // The profile travels as the libx264 option above, so the context's number is cleared.
        context_->profile = FF_PROFILE_UNKNOWN;
        if (s.constantBitRate) av_dict_set(&options, "nal-hrd", "cbr", 0);
        // The wrapper makes interlaced pictures top field first whatever the pictures say.
        if (interlaced)
            av_dict_set(&options, "x264-params",
                        context_->field_order == AV_FIELD_TT ? "tff=1" : "bff=1", 0);
    } else {
        context_->thread_type = FF_THREAD_SLICE;
    }
    const int result = avcodec_open2(context_, codec, &options);
    // Frees whatever options avcodec_open2 did not consume, together with the dictionary itself.
    av_dict_free(&options);
    if (result < 0) {
        if (error) *error = AvErrorText(result);
        // Leaves the core closed, so IsOpen reports the failure.
        Close();
        return false;
    }
    interlaced_ = context_->field_order == AV_FIELD_TT || context_->field_order == AV_FIELD_BB;
    // Rows start on 64-byte boundaries, as the codecs' vector code likes them.
    lumaStride_ = FFALIGN(input.width, 64);
    chromaStride_ = FFALIGN(input.width / 2, 64);
    const size_t lumaSize = static_cast<size_t>(lumaStride_) * static_cast<size_t>(input.height);
    const size_t chromaSize =
        static_cast<size_t>(chromaStride_) * static_cast<size_t>((input.height + 1) / 2);
    // One buffer holds all three planes, and the extra 64 bytes leave room for Convert to move the
    // start up to a 64-byte boundary. Example: 1920x1080 gives a luma plane of 1920*1080 bytes and
    // two chroma planes of 960*540 bytes each.
    pool_ = av_buffer_pool_init(lumaSize + 2 * chromaSize + 64, av_buffer_alloc);
    if (!pool_) throw std::bad_alloc();
    return true;
}

AVRational VideoEncoderCore::TimeBase() const {
    // A closed core reports 1/1.
    return context_ ? context_->time_base : AVRational{1, 1};
}

// Requires an open core, as it reads the context directly.
StreamFormat VideoEncoderCore::OutputFormat() const {
    StreamFormat f;
    f.video = true;
    f.codec = context_->codec_id;
    f.width = context_->width;
    f.height = context_->height;
    f.frameTime = input_.frameTime;
    f.interlaced = context_->field_order == AV_FIELD_TT || context_->field_order == AV_FIELD_BB;
    // A progressive stream also reports top field first; only bottom-first sets it false.
    f.topFieldFirst = context_->field_order != AV_FIELD_BB;
    f.bitRate = context_->bit_rate;
    const AVRational aspect = PictureAspect(input_);
    f.aspectX = aspect.num;
    f.aspectY = aspect.den;
    // Holds the global header the codec wrote under AV_CODEC_FLAG_GLOBAL_HEADER; stays empty when
    // the codec wrote none.
    if (context_->extradata_size > 0)
        f.extradata.assign(context_->extradata, context_->extradata + context_->extradata_size);
    return f;
}

PicturePtr VideoEncoderCore::Convert(const uint8_t *packed) {
    if (!context_) return nullptr;
    PicturePtr picture(av_frame_alloc());
    if (!picture) return nullptr;
    picture->buf[0] = av_buffer_pool_get(pool_);
    if (!picture->buf[0]) return nullptr;
    uint8_t *base = picture->buf[0]->data;
    // Moves the start up by 0 to 63 bytes to the next 64-byte boundary, within the pool buffer's
    // 64 spare bytes: an address 16 bytes past a boundary moves up by 48.
    uint8_t *const aligned = base + ((64 - reinterpret_cast<uintptr_t>(base) % 64) % 64);
    const size_t lumaSize = static_cast<size_t>(lumaStride_) * static_cast<size_t>(input_.height);
    const size_t chromaSize =
        static_cast<size_t>(chromaStride_) * static_cast<size_t>((input_.height + 1) / 2);
    picture->data[0] = aligned;
    // The planes follow each other in the buffer at the sizes Open used: Y, then U, then V.
    picture->data[1] = aligned + lumaSize;
    picture->data[2] = aligned + lumaSize + chromaSize;
    picture->linesize[0] = lumaStride_;
    picture->linesize[1] = chromaStride_;
    picture->linesize[2] = chromaStride_;
    picture->width = input_.width;
    picture->height = input_.height;
    picture->format = AV_PIX_FMT_YUV420P;
    // Any subtype but UYVY is read as YUY2.
    PackedToPlanar420(packed, input_.width, input_.height, input_.rawSubtype == MEDIASUBTYPE_UYVY,
                      interlaced_,
                      {picture->data[0], picture->data[1], picture->data[2], lumaStride_,
                       chromaStride_, chromaStride_});
    return picture;
}

HRESULT VideoEncoderCore::Encode(PicturePtr picture, REFERENCE_TIME time, const PacketSink &sink) {
    if (!context_) return E_UNEXPECTED;
    if (!picture) return E_OUTOFMEMORY;
    // Example: at time base 1001/30000, a time of 333667 rescales to pts 1.
    int64_t pts = av_rescale_q(time, AVRational{1, 10'000'000}, context_->time_base);
    // Two times that round to the same frame, say 0 and 100 at time base 1/25, become pts 0 and 1.
    if (pts <= lastPts_) pts = lastPts_ + 1;  // the codecs want strictly rising times
    lastPts_ = pts;
    picture->pts = pts;
    picture->interlaced_frame = interlaced_ ? 1 : 0;
    picture->top_field_first = context_->field_order == AV_FIELD_TT ? 1 : 0;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    // The codec takes its own reference to the planes; ours goes back with `picture`.
    const int result = avcodec_send_frame(context_, picture.get());
    // Any refusal by the codec is reported as E_FAIL.
    if (result < 0) return E_FAIL;
    return Drain(sink);
}

HRESULT VideoEncoderCore::Flush(const PacketSink &sink) {
    if (!context_) return S_OK;
    // A null frame puts the codec into draining; Drain then collects the delayed packets until end
    // of file, and the codec takes no further frames until it is reopened.
    avcodec_send_frame(context_, nullptr);
    return Drain(sink);
}

HRESULT VideoEncoderCore::Drain(const PacketSink &sink) {
    for (;;) {
        const int result = avcodec_receive_packet(context_, packet_);
        // EAGAIN means the codec wants more input and EOF that it is fully drained; both end the
        // loop with success.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return S_OK;
        if (result < 0) return E_FAIL;
        const HRESULT hr = sink(*packet_);
        av_packet_unref(packet_);
        // Any sink answer but S_OK, S_FALSE included, stops the loop and is returned; packets not
        // yet taken stay in the codec for the next call.
        if (hr != S_OK) return hr;
    }
}

}  // namespace vex::codecs
