// The decoders for playback: compressed video in, YUY2 pictures out (MPEG-2, H.264,
// Motion-JPEG); compressed sound in, 16-bit PCM out (Layer II, AAC). Damaged data is
// concealed or skipped by the decoder; what cannot be decoded is dropped, never delivered.
#pragma once

#include <platform/media/transform.h>

#include "media_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vex::codecs {

struct DecoderKind {
    const char *name;
    const CLSID *clsid;
    AVCodecID codec;
    bool video;
    const char16_t *inputPin;
    const char16_t *outputPin;
};

class CDecoderFilter final : public CTransformFilter {
public:
    static CUnknown *CreateMpegVideo(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMp4Video(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMjpg(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMpegAudio(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateMp4Audio(LPUNKNOWN outer, HRESULT *hr);
    ~CDecoderFilter() override;

    HRESULT CheckInputType(const CMediaType *in) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int position, CMediaType *out) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT Receive(IMediaSample *in) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

private:
    CDecoderFilter(LPUNKNOWN outer, const DecoderKind &kind);
    bool Open();
    void Close();
    HRESULT Drain();
    HRESULT DeliverPicture(const AVFrame &frame);
    HRESULT DeliverSound(const AVFrame &frame);

    const DecoderKind &kind_;
    StreamFormat stream_;
    AVCodecContext *context_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    SwsContext *scaler_ = nullptr;
    SwrContext *resampler_ = nullptr;
    REFERENCE_TIME nextTime_ = 0;   // for pictures and sound without a time
    bool soundRunning_ = false;     // sound delivered since the start or the last flush
    bool picturesRunning_ = false;  // pictures likewise, the last one starting at lastPicture_
    REFERENCE_TIME lastPicture_ = 0;
};

}  // namespace vex::codecs
