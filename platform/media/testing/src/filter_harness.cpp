/*
 * Builds a graph around the filter under test, made of a push source, the filter and a counting
 * sink, and drives it from the test thread. The constructor adds the three filters and finds the
 * filter's first input and output pins. Connect must come before Run and Push, because the push
 * pin offers only the type that Connect stores in offered_. Push fills a buffer from the push
 * pin's allocator and delivers it synchronously, so its result is the filter's Receive result. The
 * graph has no reference clock, and the destructor stops it.
 */
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/testing/filter_harness.h>

#include <cstring>

namespace vex::media::test {

namespace {
inline constexpr CLSID CLSID_PushSource = vex::MakeGuid("5C1A9E47-0D2B-4B83-A6F1-3E8D7C2B9A04");
}

// A source whose single output pin offers one type and delivers what the test pushes.
class PushSource final : public CBaseFilter {
public:
    class Pin final : public CBaseOutputPin {
    public:
        explicit Pin(PushSource *source) : CBaseOutputPin("push output", source, u"Out") {}
        HRESULT CheckMediaType(const CMediaType *type) override {
            // Only the exact type stored by Connect is agreed; any other proposal is refused.
            return *type == offered_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, CMediaType *type) override {
            // Negative positions are an error, and any position past 0 reports the end of the
            // list.
            if (position < 0) return E_INVALIDARG;
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            *type = offered_;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
            ALLOCATOR_PROPERTIES want = *request;
            // The downstream request is kept wherever it is larger, but the number of buffers is
            // raised to at least 2.
            want.cBuffers = std::max<LONG>(want.cBuffers, 2);
            // Each buffer is at least 1 MB. For example, a request of 4096 with lSampleSize 0
            // becomes 1048576, while an lSampleSize of 2 MB would win.
            want.cbBuffer = std::max<LONG>(
                {want.cbBuffer, static_cast<LONG>(offered_.lSampleSize), kMinimumBuffer});
            // A zero or negative alignment is replaced with 1.
            if (want.cbAlign <= 0) want.cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            // What the allocator actually grants is not checked here; Push compares each sample's
            // GetSize with the data instead.
            return allocator->SetProperties(&want, &actual);
        }
        CMediaType offered_;
        // 1 << 20 is 1,048,576 bytes, the smallest buffer that Push asks for.
        static constexpr LONG kMinimumBuffer = 1 << 20;
    };

    PushSource() : CBaseFilter("Push Source", nullptr, CLSID_PushSource), pin_(this) {}
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    Pin pin_;
};

namespace {
// Returns the first pin of the wanted direction in enumeration order. It returns an empty pointer
// when enumeration fails or no pin matches.
vex::ComPtr<IPin> FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted) {
    vex::ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return {};
    IPin *pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        vex::ComPtr<IPin> held;
        // Attach takes over the reference that Next handed out, so pins skipped by the loop are
        // released when held goes out of scope.
        held.Attach(pin);
        PIN_DIRECTION d;
        if (SUCCEEDED(held->QueryDirection(&d)) && d == wanted) return held;
    }
    return {};
}
}  // namespace

FilterHarness::FilterHarness(IBaseFilter *filter, CountingSink::Options sinkOptions)
    : filter_(filter),
      source_(new PushSource),
      sourceRef_(source_),
      sink_(new CountingSink(std::move(sinkOptions))),
      sinkRef_(sink_) {
    CreateFilterGraph(nullptr, IGraphBuilder::iid, graph_.ReleaseAndGetVoidAddress());
    graph_->AddFilter(sourceRef_.Get(), u"Push Source");
    graph_->AddFilter(filter_.Get(), u"Filter");
    graph_->AddFilter(sinkRef_.Get(), u"Counting Sink");
    // Either pin may be empty. Without an input, Connect returns VFW_E_NOT_FOUND; without an
    // output, the sink stays unconnected.
    filterInput_ = FirstPin(filter_.Get(), PINDIR_INPUT);
    filterOutput_ = FirstPin(filter_.Get(), PINDIR_OUTPUT);
    vex::ComPtr<IMediaFilter> media;
    graph_.As(media);
    media->SetSyncSource(nullptr);  // samples go through as they come
}

FilterHarness::~FilterHarness() {
    // The graph is stopped before the ComPtr members release the graph and the filters.
    Stop();
}

HRESULT FilterHarness::Connect(const CMediaType &inputType, const AM_MEDIA_TYPE *outputType) {
    if (!filterInput_) return VFW_E_NOT_FOUND;
    // The type must be stored before ConnectDirect, because the push pin's GetMediaType and
    // CheckMediaType read offered_.
    source_->pin_.offered_ = inputType;
    HRESULT hr = graph_->ConnectDirect(&source_->pin_, filterInput_.Get(), nullptr);
    // A failed input connection is returned as it is, and a filter with no output pin ends here
    // with the input result.
    if (FAILED(hr) || !filterOutput_) return hr;
    // A null outputType lets the two pins negotiate; otherwise that exact type is proposed.
    return graph_->ConnectDirect(filterOutput_.Get(), sink_->InputPin(), outputType);
}

HRESULT FilterHarness::Run() {
    vex::ComPtr<IMediaControl> control;
    graph_.As(control);
    return control->Run();
}

HRESULT FilterHarness::Pause() {
    vex::ComPtr<IMediaControl> control;
    graph_.As(control);
    return control->Pause();
}

HRESULT FilterHarness::Stop() {
    vex::ComPtr<IMediaControl> control;
    graph_.As(control);
    return control->Stop();
}

HRESULT FilterHarness::Push(const std::vector<BYTE> &data, REFERENCE_TIME start,
                            REFERENCE_TIME stop) {
    vex::ComPtr<IMediaSample> sample;
    // GetBuffer waits when every sample is out, so a sink that holds samples can block Push here.
    HRESULT hr =
        source_->pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Data larger than the buffer is refused before copying; for example, 2 MB of data against a 1
    // MB buffer gives VFW_E_BUFFER_OVERFLOW.
    if (static_cast<LONG>(data.size()) > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE *buffer = nullptr;
    sample->GetPointer(&buffer);
    // The copy is skipped for empty data, but the actual length is still set to 0.
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    sample->SetActualDataLength(static_cast<LONG>(data.size()));
    // When start < 0 no times are set, so the sample reports no time and the counting sink records
    // -1.
    if (start >= 0) sample->SetTime(&start, &stop);
    // Every pushed sample is marked as a sync point.
    sample->SetSyncPoint(TRUE);
    // The sample is handed to the connected input pin on this thread. Afterwards the local ComPtr
    // drops its own reference.
    return source_->pin_.Deliver(sample.Get());
}

HRESULT FilterHarness::PushEndOfStream() {
    return source_->pin_.DeliverEndOfStream();
}

HRESULT FilterHarness::BeginFlush() {
    return source_->pin_.DeliverBeginFlush();
}

HRESULT FilterHarness::EndFlush() {
    return source_->pin_.DeliverEndFlush();
}

HRESULT FilterHarness::Flush() {
    // EndFlush is sent only when BeginFlush succeeded.
    HRESULT hr = BeginFlush();
    if (FAILED(hr)) return hr;
    return EndFlush();
}

}  // namespace vex::media::test
