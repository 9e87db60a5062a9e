// The video encoder filters: YUY2/UYVY pictures in, MPEG-2 or H.264 out. Parameters through
// IModuleConfig (changed while stopped); pictures that reach the encoder later than the drop
// limit behind the clock, or find its queue full, are dropped and counted, so a slow encoder
// never holds capture up.
#pragma once

#include <codecs/codec_ids.h>
#include <platform/media/transform.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "codec_config.h"
#include "pages/codec_page_list.h"
#include "video_encoder_core.h"

namespace vex::codecs {

class CVideoEncoderFilter final : public CTransformFilter,
                                  public CodecConfig,
                                  public CodecPropertyPages,
                                  public IEncoderStatistics {
public:
    static CUnknown *CreateMpeg2(LPUNKNOWN outer, HRESULT *hr);
    static CUnknown *CreateH264(LPUNKNOWN outer, HRESULT *hr);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    HRESULT GetClassID(CLSID *classId) override { return CTransformFilter::GetClassID(classId); }

    HRESULT GetStatistics(LONGLONG *received, LONGLONG *encoded, LONGLONG *dropped) override;

    HRESULT CheckInputType(const CMediaType *in) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int position, CMediaType *out) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT Receive(IMediaSample *in) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;

    VideoEncoderSettings Settings() const;

protected:
    bool AcceptsChanges() override { return IsStopped() && !OutputPin()->IsConnected(); }

private:
    CVideoEncoderFilter(LPUNKNOWN outer, AVCodecID codec);
    HRESULT DeliverPacket(const AVPacket &packet);
    // A VIDEOINFOHEADER input says nothing of fields: a capture card marks its interlaced
    // frames on each sample instead, so the first sample decides the encoder's scan. Where that
    // changes the output type (its interlace flags, and H.264's parameter sets), the first
    // packet carries the new type downstream, if the multiplexer accepts it.
    HRESULT TakeScanFromSample(IMediaSample *sample);
    // The output type for the current input and settings (opens a probe encoder once).
    HRESULT OutputType(CMediaType *out);

    AVCodecID codec_;
    VideoEncoderCore encoder_;
    CMediaType outputType_;  // cached for the connected input and settings
    REFERENCE_TIME frameTime_ = 0;
    bool scanFromSamples_ = false;  // the next picture decides the scan (TakeScanFromSample)
    // Set before the first picture is queued, taken by the worker with the first packet.
    std::optional<CMediaType> newOutputType_;
    // Encoding runs on the filter's own thread, so that the thread delivering pictures (the
    // card's) never waits for the encoder: pictures wait in a short queue, already converted to
    // the encoder's 4:2:0 (the conversion is the one copy they need, and the card's buffer goes
    // back at once). A picture that finds the queue full is dropped and counted, before any
    // work is spent on it, when the graph runs on a clock that has reached its time (a live
    // picture); without a clock (a file converted as fast as it goes), or ahead of the clock
    // (a source faster than real time), Receive waits for room instead.
    struct Pending {
        PicturePtr picture;
        REFERENCE_TIME start = 0;
        bool endOfStream = false;
    };
    // On a clock, the queue holds what may wait up to the drop limit ("Drop Late", 500 ms when
    // off), 3 to 32 pictures, so that a moment without CPU for the encoder's thread costs no
    // picture; without a clock, 3.
    static constexpr size_t kMinQueueDepth = 3;
    static constexpr size_t kMaxQueueDepth = 32;
    size_t queueDepth_ = kMinQueueDepth;
    void Work();
    bool IsLate(REFERENCE_TIME start);
    // Running on a clock that has reached the picture's time (a live picture).
    bool IsDue(REFERENCE_TIME start);
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<Pending> queue_;  // guarded by queueLock_
    bool quit_ = false;          // guarded by queueLock_
    std::thread worker_;
    std::atomic<HRESULT> workerResult_{S_OK};
    std::atomic<LONGLONG> received_{0};
    std::atomic<LONGLONG> encoded_{0};
    std::atomic<LONGLONG> dropped_{0};
};

}  // namespace vex::codecs
