/*
 * Encodes 16- or 24-bit PCM into Layer II or AAC packets through libavcodec. OutputType briefly
 * opens the encoder to learn the real output format, including its global header, and then closes
 * it again. StartStreaming opens it for good and resets the timeline counters. Receive places each
 * buffer against the count of samples queued so far, adds silence or cuts overlap as needed, and
 * hands the samples to Queue. Queue converts them into the FIFO, and EncodeQueued drains the FIFO
 * in whole encoder frames as packets delivered downstream. EndOfStream flushes whatever is left.
 */
#include "audio_encoder_filter.h"

#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <array>
#include <vector>

#include "packet_delivery.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace vex::codecs {
namespace {

// Each codec has a single bit-rate parameter in bits per second; the constructor hands one of
// these tables to CodecConfig as a span.
const std::array kLayerIIParams{
    ParamRow{u"Bit Rate", CodecParam::BitRate, 256'000, 32'000, 384'000},
};
const std::array kAacParams{
    ParamRow{u"Bit Rate", CodecParam::BitRate, 192'000, 32'000, 512'000},
};

}  // namespace

// Any codec other than AAC gets the Layer II name, class id and parameter table, so the codec id
// alone selects the filter's identity.
CAudioEncoderFilter::CAudioEncoderFilter(LPUNKNOWN outer, AVCodecID codec)
    : CTransformFilter(
          codec == AV_CODEC_ID_AAC ? "AAC encoder" : "Layer II encoder", outer,
          codec == AV_CODEC_ID_AAC ? CLSID_AacAudioEncoder : CLSID_LayerIIAudioEncoder),
      CodecConfig(codec == AV_CODEC_ID_AAC ? CLSID_AacAudioEncoder : CLSID_LayerIIAudioEncoder,
                  codec == AV_CODEC_ID_AAC ? std::span<const ParamRow>(kAacParams)
                                           : std::span<const ParamRow>(kLayerIIParams)),
      codec_(codec) {}

// CloseEncoder leaves every pointer null, so calling it here after StopStreaming or a failed open
// does no harm.
CAudioEncoderFilter::~CAudioEncoderFilter() {
    CloseEncoder();
}

// Always reports S_OK; an allocation failure surfaces as an exception from new rather than through
// hr.
CUnknown *CAudioEncoderFilter::CreateLayerII(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CAudioEncoderFilter(outer, AV_CODEC_ID_MP2);
}

CUnknown *CAudioEncoderFilter::CreateAac(LPUNKNOWN outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CAudioEncoderFilter(outer, AV_CODEC_ID_AAC);
}

// IPersistStream requests get the IModuleConfig pointer, so one interface pointer answers both.
HRESULT CAudioEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == ModuleConfig::IModuleConfig::iid || riid == IPersistStream::iid)
        return GetInterface(static_cast<ModuleConfig::IModuleConfig *>(this), object);
    if (riid == ISpecifyPropertyPages::iid)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

// Each libav free call nulls its pointer and fifo_ is nulled by hand, so this can run again on a
// closed encoder; OpenEncoder and its error paths rely on that.
void CAudioEncoderFilter::CloseEncoder() {
    avcodec_free_context(&context_);
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

// The sample format is fixed per codec (AAC planar float, Layer II 16-bit interleaved), and the
// time base is one tick per sample, so every pts below is a sample count. The global-header flag
// makes AAC fill extradata for the output media type.
bool CAudioEncoderFilter::OpenEncoder(const StreamFormat &in, std::string *error) {
    CloseEncoder();
    input_ = in;
    const AVCodec *codec = avcodec_find_encoder(codec_);
    if (codec == nullptr) {
        if (error) *error = "encoder not available";
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    if (!context_) throw std::bad_alloc();
    context_->sample_rate = in.sampleRate;
    av_channel_layout_default(&context_->ch_layout, in.channels);
    context_->sample_fmt = codec_ == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    context_->bit_rate = Param(CodecParam::BitRate);
    context_->time_base = {1, in.sampleRate};
    if (codec_ == AV_CODEC_ID_AAC) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(context_, codec, nullptr);
    if (result < 0) {
        if (error) *error = AvErrorText(result);
        CloseEncoder();
        return false;
    }
    // Rate and channel count are the same on both sides; only sample format and layout are
    // converted, and 24-bit input is declared as S32 because Queue widens it first.
    AVChannelLayout layout;
    av_channel_layout_default(&layout, in.channels);
    result = swr_alloc_set_opts2(
        &resampler_, &context_->ch_layout, context_->sample_fmt, in.sampleRate, &layout,
        in.bitsPerSample == 24 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16, in.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (result < 0 || swr_init(resampler_) < 0) {
        if (error) *error = "sample conversion refused";
        CloseEncoder();
        return false;
    }
    // 8192 samples is only the starting capacity; av_audio_fifo_write grows the FIFO when more is
    // written.
    fifo_ = av_audio_fifo_alloc(context_->sample_fmt, in.channels, 8192);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!fifo_ || !frame_ || !packet_) throw std::bad_alloc();
    return true;
}

// A 6-channel 48 kHz stream passes for AAC but is refused for Layer II, which takes at most two
// channels.
HRESULT CAudioEncoderFilter::CheckInputType(const CMediaType *in) {
    StreamFormat f;
    if (!ReadStreamFormat(*in, f) ||
        (f.codec != AV_CODEC_ID_PCM_S16LE && f.codec != AV_CODEC_ID_PCM_S24LE))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (f.channels > 2 && codec_ == AV_CODEC_ID_MP2) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// The result is cached until BreakConnect clears it on the input side; this needs a connected
// input pin, because the format is read from its current media type.
HRESULT CAudioEncoderFilter::OutputType(CMediaType *out) {
    if (!outputType_.IsValid()) {
        StreamFormat in;
        if (!ReadStreamFormat(InputPin()->CurrentMediaType(), in)) return E_UNEXPECTED;
        std::string error;
        if (!OpenEncoder(in, &error)) {
            vex::media::kMediaTrace.Call(E_FAIL, "audio encoder open", error);
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        StreamFormat f;
        f.codec = codec_;
        f.sampleRate = context_->sample_rate;
        f.channels = context_->ch_layout.nb_channels;
        f.bitRate = context_->bit_rate;
        if (context_->extradata_size > 0)
            f.extradata.assign(context_->extradata, context_->extradata + context_->extradata_size);
        CloseEncoder();
        outputType_ = CompressedAudioType(f);
    }
    *out = outputType_;
    return S_OK;
}

// The input argument is ignored: the output must equal the single type this filter offers for its
// current input.
HRESULT CAudioEncoderFilter::CheckTransform(const CMediaType *, const CMediaType *out) {
    CMediaType mine;
    const HRESULT hr = OutputType(&mine);
    if (FAILED(hr)) return hr;
    return mine == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Exactly one output type, at position 0.
HRESULT CAudioEncoderFilter::GetMediaType(int position, CMediaType *out) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return OutputType(out);
}

HRESULT CAudioEncoderFilter::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_INPUT) outputType_ = CMediaType();
    return S_OK;
}

// The downstream request is ignored; the filter asks for 16 buffers of 32 KiB and fails if the
// allocator grants smaller ones.
HRESULT CAudioEncoderFilter::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) {
    ALLOCATOR_PROPERTIES want{16, 32 * 1024, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

// firstTime_ is not set here; the first Receive after this sets it.
HRESULT CAudioEncoderFilter::StartStreaming() {
    StreamFormat in;
    if (!ReadStreamFormat(InputPin()->CurrentMediaType(), in)) return E_UNEXPECTED;
    std::string error;
    if (!OpenEncoder(in, &error)) return E_FAIL;
    started_ = false;
    queued_ = 0;
    encodedPts_ = 0;
    silence_ = 0;
    trimmed_ = 0;
    return S_OK;
}

HRESULT CAudioEncoderFilter::StopStreaming() {
    CloseEncoder();
    return S_OK;
}

// `count` is in sample frames, one sample per channel. Each 24-bit sample becomes a little-endian
// 32-bit one with a zero low byte, i.e. the value shifted left by 8.
HRESULT CAudioEncoderFilter::Queue(const uint8_t *pcm, int count) {
    std::vector<uint8_t> widened;
    if (pcm != nullptr && input_.bitsPerSample == 24) {
        // 24-bit samples go to the converter as the high bytes of 32-bit ones.
        const size_t total = static_cast<size_t>(count) * static_cast<size_t>(input_.channels);
        widened.resize(total * 4);
        for (size_t i = 0; i < total; ++i) {
            widened[4 * i] = 0;
            widened[4 * i + 1] = pcm[3 * i];
            widened[4 * i + 2] = pcm[3 * i + 1];
            widened[4 * i + 3] = pcm[3 * i + 2];
        }
        pcm = widened.data();
    }
    std::vector<uint8_t> zeros;
    // Zero bytes are silence for signed PCM; the buffer is sized for the same layout the converter
    // expects, 4 or 2 bytes per sample.
    if (pcm == nullptr) {
        zeros.assign(static_cast<size_t>(count) * static_cast<size_t>(input_.channels) *
                         (input_.bitsPerSample == 24 ? 4u : 2u),
                     0);
        pcm = zeros.data();
    }
    uint8_t **planes = nullptr;
    int lineSize = 0;
    if (av_samples_alloc_array_and_samples(&planes, &lineSize, input_.channels, count,
                                           context_->sample_fmt, 0) < 0)
        return E_OUTOFMEMORY;
    // Input is interleaved, so it is one plane.
    const uint8_t *inputs[1] = {pcm};
    const int converted = swr_convert(resampler_, planes, count, inputs, count);
    HRESULT hr = S_OK;
    if (converted < 0 ||
        av_audio_fifo_write(fifo_, reinterpret_cast<void **>(planes), converted) < converted)
        hr = E_FAIL;
    av_freep(&planes[0]);
    av_freep(&planes);
    // queued_ advances even when conversion fails, so the timeline in Receive stays tied to what
    // was offered.
    queued_ += count;
    return hr;
}

HRESULT CAudioEncoderFilter::EncodeQueued(bool flush) {
    // Falls back to 1152 samples when the encoder reports no fixed frame size.
    const int frameSize = context_->frame_size > 0 ? context_->frame_size : 1152;
    // Outside a flush only whole frames leave the FIFO. On a flush the remainder is padded: 1000
    // samples left with a 1024-sample AAC frame become one frame whose last 24 samples are silent,
    // and pts still advances by 1024.
    while (av_audio_fifo_size(fifo_) >= frameSize || (flush && av_audio_fifo_size(fifo_) > 0)) {
        const int take = std::min(frameSize, av_audio_fifo_size(fifo_));
        av_frame_unref(frame_);
        frame_->nb_samples = frameSize;
        frame_->format = context_->sample_fmt;
        av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
        frame_->sample_rate = context_->sample_rate;
        if (av_frame_get_buffer(frame_, 0) < 0) return E_OUTOFMEMORY;
        av_samples_set_silence(frame_->data, 0, frameSize, input_.channels, context_->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void **>(frame_->data), take);
        frame_->pts = encodedPts_;
        encodedPts_ += frameSize;
        if (avcodec_send_frame(context_, frame_) < 0) return E_FAIL;
        for (;;) {
            const int r = avcodec_receive_packet(context_, packet_);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) return E_FAIL;
            // Times from the first sample's time plus the sample count.
            packet_->pts += av_rescale_q(firstTime_, kReferenceTimeBase, context_->time_base);
            packet_->dts = packet_->pts;
            // Every audio packet is marked as a key frame.
            packet_->flags |= AV_PKT_FLAG_KEY;
            const HRESULT hr = DeliverPacket(*OutputPin(), *packet_, context_->time_base, 0);
            av_packet_unref(packet_);
            // Any result other than S_OK, including S_FALSE from downstream, stops encoding and is
            // passed back to the caller.
            if (hr != S_OK) return hr;
        }
    }
    // Sending a null frame drains the encoder's delayed packets; delivery results are not checked
    // here.
    if (flush) {
        avcodec_send_frame(context_, nullptr);
        for (;;) {
            const int r = avcodec_receive_packet(context_, packet_);
            if (r < 0) break;
            packet_->pts += av_rescale_q(firstTime_, kReferenceTimeBase, context_->time_base);
            packet_->dts = packet_->pts;
            DeliverPacket(*OutputPin(), *packet_, context_->time_base, 0);
            av_packet_unref(packet_);
        }
    }
    return S_OK;
}

HRESULT CAudioEncoderFilter::Receive(IMediaSample *in) {
    if (!context_) return E_UNEXPECTED;
    // For example, stereo 24-bit is 6 bytes per frame; a trailing partial frame in the buffer is
    // dropped by the division.
    const int bytesPerFrame = input_.channels * input_.bitsPerSample / 8;
    const int count = in->GetActualDataLength() / bytesPerFrame;
    if (count <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(in->GetTime(&start, &stop));
    int skip = 0;  // samples at the start of this buffer that overlap what was queued
    // The first buffer fixes the origin of the timeline; when it has no time, the origin is 0.
    if (!started_) {
        started_ = true;
        firstTime_ = timed ? start : 0;
    } else if (timed) {
        // Where this buffer belongs on the sound's own timeline, against where the samples so
        // far reach. Later: sound was lost, and becomes silence of the same length (encoded as
        // it goes, so a long gap never piles up). Earlier: the source's clock runs slow against
        // its sample rate; the overlap is cut so that sound and picture stay in step.
        const int64_t at = av_rescale(start - firstTime_, input_.sampleRate, 10'000'000);
        const int64_t gap = at - queued_;
        const int64_t tolerance = input_.sampleRate / 100;  // 10 ms of jitter is no gap
        if (gap > tolerance) {
            for (int64_t left = gap; left > 0;) {
                // Silence goes in 4800-sample chunks, each encoded at once, so a long gap never
                // needs one large buffer.
                const int chunk = static_cast<int>(std::min<int64_t>(left, 4800));
                HRESULT hr = Queue(nullptr, chunk);
                if (SUCCEEDED(hr)) hr = EncodeQueued(false);
                if (FAILED(hr)) return hr;
                left -= chunk;
                silence_ += chunk;
            }
        } else if (gap < -tolerance) {
            // The cut is capped at the buffer's length; an overlap that covers the whole buffer
            // drops it.
            skip = static_cast<int>(std::min<int64_t>(-gap, count));
            trimmed_ += skip;
        }
    }
    if (skip == count) return S_OK;
    BYTE *data = nullptr;
    in->GetPointer(&data);
    // `skip` counts sample frames, so it is scaled by bytesPerFrame to give a byte offset.
    HRESULT hr = Queue(data + static_cast<ptrdiff_t>(skip) * bytesPerFrame, count - skip);
    if (FAILED(hr)) return hr;
    return EncodeQueued(false);
}

HRESULT CAudioEncoderFilter::EndOfStream() {
    // Flushes only when the encoder is open; the flush result is ignored and end of stream is
    // always passed on.
    if (context_) EncodeQueued(true);
    return CTransformFilter::EndOfStream();
}

}  // namespace vex::codecs
