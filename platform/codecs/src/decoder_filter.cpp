/*
 * Wraps libavcodec decoders as transform filters: one class serves five decoders, each described
 * by a DecoderKind that fixes the codec, the media (video or sound) and the pin names. Receive
 * bypasses the one-in-one-out Transform path. Each input sample becomes a packet, and Drain pulls
 * every frame the decoder has ready, handing pictures to DeliverPicture (converted to YUY2) or
 * sound to DeliverSound (converted to interleaved 16-bit PCM). The codec context is opened in
 * StartStreaming and freed in StopStreaming and the destructor. nextTime_ and the running flags
 * carry timing from one frame to the next and are reset on open and on flush.
 */
#include "decoder_filter.h"

#include <codecs/codec_ids.h>
#include <platform/media/errors.h>

#include <cstdlib>
#include <cstring>

#include "codec_config.h"
#include "packet_delivery.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace vex::codecs {
namespace {

// The kinds are compared by address in CheckInputType, so each must stay a single object.
const DecoderKind kMpegVideo{
    "MPEG video decoder", &CLSID_MpegVideoDecoder, AV_CODEC_ID_MPEG2VIDEO, true, u"MPEG In",
    u"Video Out"};
const DecoderKind kMp4Video{
    "MP4 video decoder", &CLSID_Mp4VideoDecoder, AV_CODEC_ID_H264, true, u"AVC/H.264", u"Video"};
const DecoderKind kMjpg{
    "MJPG decoder", &CLSID_MjpgVideoDecoder, AV_CODEC_ID_MJPEG, true, u"XForm In", u"XForm Out"};
const DecoderKind kMpegAudio{
    "MPEG audio decoder", &CLSID_MpegAudioDecoder, AV_CODEC_ID_MP2, false, u"XForm In", u"PCM Out"};
const DecoderKind kMp4Audio{
    "MP4 audio decoder", &CLSID_Mp4AudioDecoder, AV_CODEC_ID_AAC, false, u"XForm In", u"XForm Out"};

// Sound with more channels is downmixed by the resampler to this many, so 5.1 AAC comes out as
// stereo.
constexpr int kOutputChannelsMax = 2;
// How far an LPCM packet's time may lie from the end of the sound before it and still be
// taken for a continuation (its time may belong to a sample group up to one packet later).
constexpr REFERENCE_TIME kLpcmTimeSlop = 1'000'000;  // 100 ms

}  // namespace

CDecoderFilter::CDecoderFilter(LPUNKNOWN outer, const DecoderKind &kind)
    : CTransformFilter(kind.name, outer, *kind.clsid), kind_(kind) {
    QuietCodecLibraries();
    // Whatever input_ and output_ hold is deleted and replaced by pins named after the kind.
    delete input_;
    delete output_;
    input_ = new CTransformInputPin(this, kind.inputPin);
    output_ = new CTransformOutputPin(this, kind.outputPin);
}

CDecoderFilter::~CDecoderFilter() {
    Close();
}

// Each factory reports S_OK and leaves a failing new to its exception.
#define VEX_DECODER_FACTORY(Name, Kind)                            \
    CUnknown *CDecoderFilter::Name(LPUNKNOWN outer, HRESULT *hr) { \
        if (hr) *hr = S_OK;                                        \
        return new CDecoderFilter(outer, Kind);                    \
    }
VEX_DECODER_FACTORY(CreateMpegVideo, kMpegVideo)
VEX_DECODER_FACTORY(CreateMp4Video, kMp4Video)
VEX_DECODER_FACTORY(CreateMjpg, kMjpg)
VEX_DECODER_FACTORY(CreateMpegAudio, kMpegAudio)
VEX_DECODER_FACTORY(CreateMp4Audio, kMp4Audio)
#undef VEX_DECODER_FACTORY

HRESULT CDecoderFilter::CheckInputType(const CMediaType *in) {
    StreamFormat f;
    if (!ReadStreamFormat(*in, f) || f.video != kind_.video) return VFW_E_TYPE_NOT_ACCEPTED;
    // The MPEG audio decoder also takes a program stream's uncompressed sound (LPCM).
    const bool lpcm = &kind_ == &kMpegAudio && f.codec == AV_CODEC_ID_PCM_DVD;
    // Example: a PCM_DVD stream offered to the MP4 audio decoder fails here, because lpcm is true
    // only for kMpegAudio.
    if (f.codec != kind_.codec && !lpcm) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDecoderFilter::GetMediaType(int position, CMediaType *out) {
    // Only one output type is ever offered, at position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    StreamFormat f;
    if (!ReadStreamFormat(InputPin()->CurrentMediaType(), f)) return E_UNEXPECTED;
    // 400,000 units of 100 ns is 40 ms, or 25 pictures a second, used when the input gives no
    // frame time.
    if (kind_.video)
        *out = Yuy2VideoType(f.width, f.height, f.frameTime > 0 ? f.frameTime : 400'000,
                             f.interlaced, f.topFieldFirst);
    else
        *out = PcmAudioType(f.sampleRate, std::min(f.channels, kOutputChannelsMax));
    return S_OK;
}

HRESULT CDecoderFilter::CheckTransform(const CMediaType *, const CMediaType *out) {
    CMediaType mine;
    const HRESULT hr = GetMediaType(0, &mine);
    if (FAILED(hr)) return hr;
    // The output must equal exactly the single type GetMediaType builds from the current input.
    return mine == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDecoderFilter::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) {
    const CMediaType &out = OutputPin()->CurrentMediaType();
    // Video takes 4 buffers of one YUY2 picture each, and sound takes 16 of 64 KiB. An allocator
    // that grants smaller buffers fails the connection.
    ALLOCATOR_PROPERTIES want{kind_.video ? 4 : 16,
                              kind_.video ? static_cast<LONG>(out.lSampleSize) : 64 * 1024, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

void CDecoderFilter::Close() {
    // The av_*_free calls take a null handle and null the pointer they are given; sws_freeContext
    // does not null it, hence the reset below. This lets Close run more than once, as Open and the
    // destructor do.
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    swr_free(&resampler_);
}

bool CDecoderFilter::Open() {
    Close();
    if (!ReadStreamFormat(InputPin()->CurrentMediaType(), stream_)) return false;
    const AVCodec *codec = avcodec_find_decoder(stream_.codec);
    if (!codec) return false;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) throw std::bad_alloc();
    // Packet times are passed in REFERENCE_TIME units unchanged, so best_effort_timestamp comes
    // back on that scale too.
    context_->pkt_timebase = kReferenceTimeBase;
    context_->thread_count = kind_.video ? 2 : 1;
    if (kind_.video) {
        context_->width = stream_.width;
        context_->height = stream_.height;
    } else {
        context_->sample_rate = stream_.sampleRate;
        context_->bits_per_coded_sample = stream_.bitsPerSample;
        av_channel_layout_default(&context_->ch_layout, stream_.channels);
    }
    if (!stream_.extradata.empty()) {
        // libavcodec requires AV_INPUT_BUFFER_PADDING_SIZE bytes past the extradata; av_mallocz
        // supplies them zeroed.
        context_->extradata = static_cast<uint8_t *>(
            av_mallocz(stream_.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context_->extradata) throw std::bad_alloc();
        std::memcpy(context_->extradata, stream_.extradata.data(), stream_.extradata.size());
        context_->extradata_size = static_cast<int>(stream_.extradata.size());
    }
    // On failure the partly set context is freed, so context_ stays null and Receive answers
    // E_UNEXPECTED.
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        Close();
        return false;
    }
    // Times and running flags start fresh with every open.
    nextTime_ = 0;
    soundRunning_ = picturesRunning_ = false;
    return true;
}

HRESULT CDecoderFilter::StartStreaming() {
    // A decoder left without input in a graph (a file without that stream) has nothing to do;
    // it must not keep the rest of the graph from running.
    if (!InputPin()->IsConnected()) return S_OK;
    // A decoder that cannot open fails the transition to streaming.
    return Open() ? S_OK : E_FAIL;
}

HRESULT CDecoderFilter::StopStreaming() {
    Close();
    return S_OK;
}

HRESULT CDecoderFilter::EndFlush() {
    {
        std::lock_guard lock(StreamLock());
        // Flushing drops frames the decoder still holds. Clearing the flags lets the first picture
        // after a seek pass whatever its time, and keeps LPCM times from being snapped to sound
        // from before the flush.
        if (context_) avcodec_flush_buffers(context_);
        soundRunning_ = picturesRunning_ = false;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CDecoderFilter::Receive(IMediaSample *in) {
    if (!context_) return E_UNEXPECTED;
    BYTE *data = nullptr;
    in->GetPointer(&data);
    const int length = in->GetActualDataLength();
    // An empty sample contributes nothing and is not an error.
    if (length <= 0) return S_OK;
    if (av_new_packet(packet_, length) < 0) return E_OUTOFMEMORY;
    std::memcpy(packet_->data, data, static_cast<size_t>(length));
    REFERENCE_TIME start = 0, stop = 0, decode = 0;
    // av_new_packet leaves pts and dts unset, so a sample without times gives frames that take
    // their time from nextTime_.
    if (SampleTimes(in, &start, &stop, &decode)) {
        packet_->pts = start;
        packet_->dts = decode;
    }
    if (in->IsSyncPoint() == S_OK) packet_->flags |= AV_PKT_FLAG_KEY;
    const int result = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (result < 0 && result != AVERROR(EAGAIN)) return S_OK;  // damaged: dropped
    return Drain();
}

HRESULT CDecoderFilter::EndOfStream() {
    if (context_) {
        // A null packet puts the decoder into draining, so Drain returns the frames it still holds
        // until AVERROR_EOF.
        avcodec_send_packet(context_, nullptr);
        Drain();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CDecoderFilter::Drain() {
    for (;;) {
        const int result = avcodec_receive_frame(context_, frame_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return S_OK;
        if (result < 0) return S_OK;  // a picture that could not be decoded is skipped
        const HRESULT hr = kind_.video ? DeliverPicture(*frame_) : DeliverSound(*frame_);
        av_frame_unref(frame_);
        // Any result but S_OK, including S_FALSE from a downstream pin that wants no more, ends
        // the loop and is passed back.
        if (hr != S_OK) return hr;
    }
}

HRESULT CDecoderFilter::DeliverPicture(const AVFrame &frame) {
    // Pictures of another size than the connection's are dropped, since the output type fixes one
    // size.
    if (frame.width != stream_.width || frame.height != stream_.height) return S_OK;
    const REFERENCE_TIME frameTime = stream_.frameTime > 0 ? stream_.frameTime : 400'000;
    // A frame without a time follows the previous picture's stop.
    REFERENCE_TIME start =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : nextTime_;
    REFERENCE_TIME stop = start + frameTime;
    // Pictures that end before the segment starts were decoded only to reach the first one
    // that shows (after a seek, from the key frame before the position); a picture that would
    // go back in time comes out of damaged data.
    if (stop <= 0) {
        // Example: frameTime 400,000 and start -800,000 give stop -400,000, so nothing is shown,
        // and an untimed next picture starts at -400,000.
        nextTime_ = stop;  // the time of a following picture without one
        return S_OK;
    }
    // A start not after the last delivered one is dropped, so delivered picture times only
    // increase.
    if (picturesRunning_ && start <= lastPicture_) return S_OK;
    nextTime_ = stop;
    lastPicture_ = start;
    picturesRunning_ = true;
    // Motion-JPEG from capture carries video levels as they were (the system's own encoder
    // codes YUY2 unchanged): its "full range" pictures are taken level for level.
    auto format = static_cast<AVPixelFormat>(frame.format);
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P;
            break;
        case AV_PIX_FMT_YUVJ444P:
            format = AV_PIX_FMT_YUV444P;
            break;
        case AV_PIX_FMT_YUVJ440P:
            format = AV_PIX_FMT_YUV440P;
            break;
        default:
            break;
    }
    // The context is reused while sizes and formats stay the same; with equal sizes and SWS_POINT
    // only the pixel format is converted.
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, format, stream_.width,
                                   stream_.height, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr,
                                   nullptr);
    if (!scaler_) return E_FAIL;
    vex::ComPtr<IMediaSample> out;
    HRESULT hr = OutputPin()->GetDeliveryBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // YUY2 packs two bytes per pixel in one plane, so 720×576 needs 829,440 bytes, with rows
    // width×2 apart.
    const int size = stream_.width * stream_.height * 2;
    if (out->GetSize() < size) return VFW_E_BUFFER_OVERFLOW;
    BYTE *data = nullptr;
    out->GetPointer(&data);
    uint8_t *planes[4] = {data, nullptr, nullptr, nullptr};
    int strides[4] = {stream_.width * 2, 0, 0, 0};
    sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
    out->SetActualDataLength(size);
    out->SetTime(&start, &stop);
    out->SetSyncPoint(TRUE);
    return OutputPin()->Deliver(out.Get());
}

HRESULT CDecoderFilter::DeliverSound(const AVFrame &frame) {
    // Channel counts are compared after the cap, so a 6-channel stream stays accepted as 2.
    const int channels = std::min(frame.ch_layout.nb_channels, kOutputChannelsMax);
    if (frame.sample_rate != stream_.sampleRate ||
        channels != std::min(stream_.channels, kOutputChannelsMax))
        return S_OK;  // a stream whose format changed midway is not followed
    // The resampler is built from the first frame and then kept; the check above drops later
    // frames whose rate or capped channel count differ.
    if (!resampler_) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        AVChannelLayout inLayout{};
        av_channel_layout_copy(&inLayout, &frame.ch_layout);
        const int r = swr_alloc_set_opts2(
            &resampler_, &outLayout, AV_SAMPLE_FMT_S16, frame.sample_rate, &inLayout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || swr_init(resampler_) < 0) return E_FAIL;
    }
    vex::ComPtr<IMediaSample> out;
    HRESULT hr = OutputPin()->GetDeliveryBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Capacity is counted in sample groups: a 64 KiB buffer holds 16,384 stereo 16-bit groups, and
    // samples beyond that stay buffered in the resampler.
    const int capacity = out->GetSize() / (channels * 2);
    BYTE *data = nullptr;
    out->GetPointer(&data);
    uint8_t *planes[1] = {data};
    const int converted =
        swr_convert(resampler_, planes, capacity, const_cast<const uint8_t **>(frame.extended_data),
                    frame.nb_samples);
    // A frame that yields no output samples is not delivered; the unused buffer is released with
    // out.
    if (converted <= 0) return S_OK;
    out->SetActualDataLength(converted * channels * 2);
    // An LPCM start within 100 ms of the previous sound's end is replaced by that end, so its
    // sound runs on without a gap or overlap; a larger jump keeps the packet's own time.
    REFERENCE_TIME start =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : nextTime_;
    // An LPCM packet carries the time of the first sample group that begins in it, not of its
    // first byte: its sound runs on from the sound before unless the time jumps (lost data).
    if (stream_.codec == AV_CODEC_ID_PCM_DVD && soundRunning_ &&
        std::abs(start - nextTime_) < kLpcmTimeSlop)
        start = nextTime_;
    soundRunning_ = true;
    // Example: 1,152 groups at 48,000 Hz last 240,000 units (24 ms), and nextTime_ moves to that
    // stop.
    REFERENCE_TIME stop =
        start + static_cast<REFERENCE_TIME>(converted) * 10'000'000 / frame.sample_rate;
    nextTime_ = stop;
    out->SetTime(&start, &stop);
    out->SetSyncPoint(TRUE);
    return OutputPin()->Deliver(out.Get());
}

}  // namespace vex::codecs
