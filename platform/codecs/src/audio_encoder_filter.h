// The audio encoder filters: 16- or 24-bit PCM in, MPEG-1 Layer II or AAC out. Time stamps
// follow the sample count from the first buffer; a gap in the input (a lost buffer, or a
// source clock running fast) is filled with silence of the same length, and buffers that
// overlap what came before (a source clock running slow) are cut, so sound never closes up
// and never drifts from the picture by more than 10 ms.
#pragma once

#include <codecs/codec_ids.h>
#include <platform/media/transform.h>

#include "codec_config.h"
#include "media_formats.h"
#include "pages/codec_page_list.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace vex::codecs {

class CAudioEncoderFilter final : public CTransformFilter,
                                  public CodecConfig,
                                  public CodecPropertyPages {
public:
    static CUnknown *CreateLayerII(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateAac(LPUNKNOWN outer, HRESULT *hr);
    ~CAudioEncoderFilter() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    HRESULT GetClassID(CLSID *classId) override { return CTransformFilter::GetClassID(classId); }

    HRESULT CheckInputType(const CMediaType *in) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int position, CMediaType *out) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT Receive(IMediaSample *in) override;
    HRESULT EndOfStream() override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;

    // Samples of silence put in for gaps, and samples cut where buffers overlapped, since
    // streaming started.
    LONGLONG SilenceInserted() const { return silence_; }
    LONGLONG SamplesTrimmed() const { return trimmed_; }

protected:
    bool AcceptsChanges() override { return IsStopped() && !OutputPin()->IsConnected(); }

private:
    CAudioEncoderFilter(LPUNKNOWN outer, AVCodecID codec);
    bool OpenEncoder(const StreamFormat &in, std::string *error);
    void CloseEncoder();
    HRESULT OutputType(CMediaType *out);
    // Converts and queues `count` input samples (null: silence).
    HRESULT Queue(const uint8_t *pcm, int count);
    HRESULT EncodeQueued(bool flush);

    AVCodecID codec_;
    StreamFormat input_;
    CMediaType outputType_;
    AVCodecContext *context_ = nullptr;
    SwrContext *resampler_ = nullptr;
    AVAudioFifo *fifo_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    bool started_ = false;
    REFERENCE_TIME firstTime_ = 0;  // time of the first sample
    int64_t queued_ = 0;            // samples queued since the first (silence included)
    int64_t encodedPts_ = 0;        // samples handed to the encoder
    LONGLONG silence_ = 0;
    LONGLONG trimmed_ = 0;
};

}  // namespace vex::codecs
