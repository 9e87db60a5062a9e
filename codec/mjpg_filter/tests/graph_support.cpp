/*
 * Runs an encoder under test inside a three-filter graph. FrameSource's stream sends the given
 * frames with fixed timestamps and records the quality notices sent back upstream, and
 * CollectingRenderer accepts only Motion JPEG video and copies every sample it gets.
 * RunEncoderGraph connects the three pin to pin, runs them without a clock until completion or
 * timeout, and gathers what both ends saw. The stream and the renderer guard their lists with a
 * mutex, because the streaming threads fill them while the test thread reads.
 */
#include "graph_support.h"

#include <gtest/gtest.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>

#include <algorithm>

namespace vex::mjpgfilter::test {
namespace {

using vex::ComPtr;

constexpr CLSID kSourceClsid = vex::MakeGuid("A4F0C1D2-6B3E-4C58-9D71-2E8B5F0A6C13");
constexpr CLSID kRendererClsid = vex::MakeGuid("A4F0C1D2-6B3E-4C58-9D71-2E8B5F0A6C14");

class FrameSource;

// The source's only output pin. Its IUnknown calls go to the owning filter, so it lives as long as
// the filter does; IQualityControl is added so that quality notices the encoder sends upstream
// reach Notify.
class FrameStream final : public CSourceStream, public IQualityControl {
public:
    FrameStream(CSource *filter, const CMediaType &type, const std::vector<SourceFrame> &frames)
        : CSourceStream("frame source output", filter, u"Output"), type_(type), frames_(frames) {}

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IQualityControl::iid)
            return GetInterface(static_cast<IQualityControl *>(this), object);
        return CSourceStream::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT Notify(IBaseFilter *, Quality q) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(q);
        return S_OK;
    }
    HRESULT SetSink(IQualityControl *) override { return S_OK; }

    HRESULT GetMediaType(CMediaType *type) override {
        *type = type_;
        return S_OK;
    }
    // Asks for at least two buffers, each as large as the bigger of the type's sample size and the
    // largest frame: a 691200-byte type with one 700000-byte frame asks for 700000. An allocator
    // that grants less is refused with E_FAIL, and that is what lets FillBuffer copy without a
    // size check.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 2);
        LONG largest = static_cast<LONG>(type_.lSampleSize);
        for (const SourceFrame &f : frames_)
            largest = std::max(largest, static_cast<LONG>(f.bytes.size()));
        want.cbBuffer = largest;
        if (want.cbAlign <= 0) want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        return FAILED(hr) ? hr : actual.cbBuffer >= largest ? S_OK : E_FAIL;
    }
    // Each new streaming thread starts again from the first frame.
    HRESULT OnThreadCreate() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        // Returning S_FALSE once the frames run out makes the base class end the stream.
        if (next_ >= frames_.size()) return S_FALSE;
        const SourceFrame &f = frames_[next_];
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::copy(f.bytes.begin(), f.bytes.end(), data);
        sample->SetActualDataLength(static_cast<LONG>(f.bytes.size()));
        // Frame n runs from n*400000 to (n+1)*400000 in 100-nanosecond units, so frame 2 spans
        // 800000 to 1200000.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(next_) * 400000;
        REFERENCE_TIME stop = start + 400000;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(FALSE);  // the encoder marks its frames itself
        // A frame's newType is attached to its own sample; the cast only drops const for the
        // interface.
        if (f.newType) sample->SetMediaType(const_cast<CMediaType *>(&*f.newType));
        ++next_;
        return S_OK;
    }

    std::vector<Quality> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    CMediaType type_;
    // Held by reference, so the caller's frames must outlive the run.
    const std::vector<SourceFrame> &frames_;
    std::size_t next_ = 0;
    std::mutex mutex_;
    std::vector<Quality> messages_;
};

class FrameSource final : public CSource {
public:
    FrameSource(const CMediaType &type, const std::vector<SourceFrame> &frames)
        : CSource("frame source", nullptr, kSourceClsid),
          stream_(new FrameStream(this, type, frames)) {}
    FrameStream *stream_;  // owned by the filter
};

class CollectingRenderer final : public CBaseRenderer {
public:
    CollectingRenderer() : CBaseRenderer("collecting renderer", nullptr, kRendererClsid) {}

    // Accepts only video with the dmb1 or MJPG subtype, so the encoder must offer one of the two
    // to connect.
    HRESULT CheckMediaType(const CMediaType *type) override {
        const bool mjpeg = type->subtype == MEDIASUBTYPE_dmb1 || type->subtype == MEDIASUBTYPE_MJPG;
        return type->majortype == MEDIATYPE_Video && mjpeg ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Runs on the streaming thread. It keeps a copy of the bytes, the attached type if there is
    // one (freed after copying), the start time or -1 when the sample has none, and whether the
    // sample is a sync point.
    HRESULT DoRenderSample(IMediaSample *sample) override {
        RenderedSample r;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(data, data + sample->GetActualDataLength());
        AM_MEDIA_TYPE *type = nullptr;
        if (sample->GetMediaType(&type) == S_OK && type != nullptr) {
            r.type = CMediaType(*type);
            DeleteMediaType(type);
        }
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetTime(&r.start, &stop))) r.start = -1;
        r.syncPoint = sample->IsSyncPoint() == S_OK;
        std::lock_guard lock(mutex_);
        samples_.push_back(std::move(r));
        return S_OK;
    }
    std::vector<RenderedSample> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    std::mutex mutex_;
    std::vector<RenderedSample> samples_;
};

// The first pin of the wanted direction, or an empty pointer when there is none; each step
// releases the pin before it.
ComPtr<IPin> FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == wanted) return pin;
    }
    return {};
}

}  // namespace

GraphRun RunEncoderGraph(IBaseFilter *encoder, const CMediaType &type,
                         const std::vector<SourceFrame> &frames) {
    GraphRun run;
    ComPtr<IGraphBuilder> graph;
    // If no graph can be made, the run comes back with connect still E_FAIL.
    if (FAILED(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                             graph.ReleaseAndGetVoidAddress())))
        return run;
    auto *source = new FrameSource(type, frames);
    ComPtr<IBaseFilter> sourceRef(source);
    auto *renderer = new CollectingRenderer;
    ComPtr<IBaseFilter> rendererRef(renderer);
    graph->AddFilter(sourceRef.Get(), u"Source");
    graph->AddFilter(encoder, u"Encoder");
    graph->AddFilter(rendererRef.Get(), u"Renderer");
    ComPtr<IMediaFilter> timing;
    graph->QueryInterface(IMediaFilter::iid, timing.ReleaseAndGetVoidAddress());
    // With no clock the renderer does not wait for the samples' times, so frames go through as
    // fast as they are coded.
    timing->SetSyncSource(nullptr);

    // The pins are connected with no type given, so they agree on one between them. The second
    // connection is tried only after the first succeeds, which leaves the first failure in
    // connect.
    run.connect = graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT).Get(),
                                       FirstPin(encoder, PINDIR_INPUT).Get(), nullptr);
    if (SUCCEEDED(run.connect))
        run.connect = graph->ConnectDirect(FirstPin(encoder, PINDIR_OUTPUT).Get(),
                                           FirstPin(renderer, PINDIR_INPUT).Get(), nullptr);
    if (SUCCEEDED(run.connect)) {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
        graph->QueryInterface(IMediaEvent::iid, events.ReleaseAndGetVoidAddress());
        control->Run();
        // Waits at most 20 seconds. The graph is stopped before the lists are read, so the
        // streaming threads are done adding to them.
        events->WaitForCompletion(20000, &run.completion);
        control->Stop();
        run.samples = renderer->Samples();
        run.qualityMessages = source->stream_->Messages();
        ComPtr<vex::media::IPinCounters> counters;
        // The dropped count is read only when the encoder's output pin offers IPinCounters; the
        // passed count is thrown away.
        if (SUCCEEDED(FirstPin(encoder, PINDIR_OUTPUT)
                          ->QueryInterface(vex::media::IPinCounters::iid,
                                           counters.ReleaseAndGetVoidAddress()))) {
            LONGLONG passed = 0;
            counters->GetCounters(&passed, &run.dropped);
        }
    }
    // Takes the caller's encoder out of the graph, which is released on return.
    graph->RemoveFilter(encoder);
    return run;
}

}  // namespace vex::mjpgfilter::test
