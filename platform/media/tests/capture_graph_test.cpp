// The capture graph builder on a capture-like source whose one pin is of the capture category.
#include <platform/com/runtime.h>
#include <platform/media/capture_graph.h>
#include <platform/media/source.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

// Class ids for the two test filters; the mux id is registered as a builtin class near the end of
// the test and unregistered there.
constexpr CLSID kCaptureClsid = vex::MakeGuid("4B2E9D10-6C3A-4F7B-A1E5-90D2C8B7F611");
constexpr CLSID kWritingMuxClsid = vex::MakeGuid("4B2E9D10-6C3A-4F7B-A1E5-90D2C8B7F612");

// A pin of the capture category pushing small YUY2 frames, 100 a second.
class CapturePin final : public CSourceStream, public IKsPropertySet {
public:
    // The output pin is named "Capture" and also answers IKsPropertySet, so its category can be
    // queried.
    explicit CapturePin(CSource *filter) : CSourceStream("capture pin", filter, u"Capture") {}

    // IUnknown calls go to the owning filter, so pin and filter share one reference count. Only
    // NonDelegatingQueryInterface adds IKsPropertySet.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IKsPropertySet::iid)
            return GetInterface(static_cast<IKsPropertySet *>(this), object);
        return CSourceStream::NonDelegatingQueryInterface(riid, object);
    }

    // Nothing can be set on the pin.
    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
        return E_PROP_ID_UNSUPPORTED;
    }
    // The only property answered is the pin category, always PIN_CATEGORY_CAPTURE, so the filter
    // has no pin of the preview category. A buffer shorter than a GUID gives E_UNEXPECTED.
    HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length,
                DWORD *returned) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (length < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID *>(data) = PIN_CATEGORY_CAPTURE;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    // Reports every property as gettable, while Get still refuses all but the pin category.
    HRESULT QuerySupported(REFGUID, DWORD, DWORD *support) override {
        if (support) *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    // A 16 x 8 YUY2 picture at two bytes a pixel is 256 bytes a frame, sent 100 times a second.
    HRESULT GetMediaType(CMediaType *type) override {
        type->SetType(MEDIATYPE_Video);
        type->SetSubtype(MEDIASUBTYPE_YUY2);
        type->SetFormatType(FORMAT_VideoInfo);
        auto *vih =
            reinterpret_cast<VIDEOINFOHEADER *>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        *vih = {};
        vih->AvgTimePerFrame = UNITS / 100;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = 16;
        vih->bmiHeader.biHeight = 8;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 16;
        // YUY2's FOURCC is the first field of its subtype GUID.
        vih->bmiHeader.biCompression = MEDIASUBTYPE_YUY2.Data1;
        vih->bmiHeader.biSizeImage = 16 * 8 * 2;
        type->SetSampleSize(16 * 8 * 2);
        return S_OK;
    }
    // Four buffers of exactly one frame; the request's other fields are kept.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 4;
        want.cbBuffer = 16 * 8 * 2;
        return allocator->SetProperties(&want, &got);
    }
    // Each buffer goes out with its content unwritten, only sized and stamped. Frame n runs from n
    // * UNITS / 100 to one hundredth of a second later. It returns S_OK on every call, so the pin
    // streams until the graph stops.
    HRESULT FillBuffer(IMediaSample *sample) override {
        REFERENCE_TIME start = frame_ * (UNITS / 100), stop = start + UNITS / 100;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(16 * 8 * 2);
        ++frame_;
        return S_OK;
    }

private:
    LONGLONG frame_ = 0;
};

// The capture filter: one CapturePin, created in the constructor and owned by the filter.
class FakeCapture final : public CSource {
public:
    FakeCapture() : CSource("fake capture", nullptr, kCaptureClsid) { new CapturePin(this); }
};

// A multiplexer that writes its own file: no File Writer is needed behind it.
class WritingMux final : public CBaseFilter, public IFileSinkFilter {
public:
    // A filter with no pins that accepts an output file name through IFileSinkFilter; SetFileName
    // keeps the name in file for the test to read.
    WritingMux() : CBaseFilter("writing mux", nullptr, kWritingMuxClsid) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IFileSinkFilter::iid)
            return GetInterface(static_cast<IFileSinkFilter *>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 0; }
    CBasePin *GetPin(int) override { return nullptr; }
    HRESULT SetFileName(LPCWSTR name, const AM_MEDIA_TYPE *) override {
        file = name;
        return S_OK;
    }
    HRESULT GetCurFile(LPWSTR *, AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    std::u16string file;
};

// Counts the filters the graph enumerates; ReleaseAndGetAddressOf releases the previous filter
// before each Next.
std::size_t FilterCount(IGraphBuilder *graph) {
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    std::size_t n = 0;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) ++n;
    return n;
}

// COM is initialised for the whole test, and the inner block releases every ComPtr before
// CoUninitialize.
TEST(CaptureGraphBuilder, FindsPinsAndInterfacesAndSplitsCaptureForPreview) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        ComPtr<ICaptureGraphBuilder2> builder;
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                   ICaptureGraphBuilder2::iid, builder.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(builder->GetFiltergraph(graph.ReleaseAndGetAddressOf()), S_OK);  // made for it
        // The builder already has its own graph, so setting one is refused with E_UNEXPECTED.
        EXPECT_EQ(builder->SetFiltergraph(graph.Get()), E_UNEXPECTED);

        ComPtr<IBaseFilter> capture(new FakeCapture);
        ComPtr<IBaseFilter> previewSink = NewFilter(CreateNullRenderer);
        ComPtr<IBaseFilter> captureSink = NewFilter(CreateNullRenderer);
        ASSERT_EQ(graph->AddFilter(capture.Get(), u"Capture"), S_OK);
        ASSERT_EQ(graph->AddFilter(previewSink.Get(), u"Preview Renderer"), S_OK);
        ASSERT_EQ(graph->AddFilter(captureSink.Get(), u"Capture Renderer"), S_OK);

        ComPtr<IPin> pin;
        // The capture pin is found by category and media type among unconnected pins. Asking for a
        // preview pin, or for audio, finds none and gives E_FAIL.
        EXPECT_EQ(builder->FindPin(capture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                   &MEDIATYPE_Video, TRUE, 0, pin.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(builder->FindPin(capture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr,
                                   FALSE, 0, pin.ReleaseAndGetAddressOf()),
                  E_FAIL);
        EXPECT_EQ(builder->FindPin(capture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                   &MEDIATYPE_Audio, FALSE, 0, pin.ReleaseAndGetAddressOf()),
                  E_FAIL);
        ComPtr<IKsPropertySet> properties;
        // Given a pin category, FindInterface reaches the capture pin's IKsPropertySet.
        EXPECT_EQ(
            builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(),
                                   IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress()),
            S_OK);

        // No preview pin: the capture pin is split by a Smart Tee, which capture then uses too.
        EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(),
                                        nullptr, previewSink.Get()),
                  VFW_S_NOPREVIEWPIN);
        EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(),
                                        nullptr, captureSink.Get()),
                  S_OK);
        // Four filters: the capture filter, the two renderers and one Smart Tee, so the second
        // RenderStream added no further filter.
        EXPECT_EQ(FilterCount(graph.Get()), 4u);
        ComPtr<IBaseFilter> tee;
        ASSERT_EQ(graph->FindFilterByName(u"Smart Tee", tee.ReleaseAndGetAddressOf()), S_OK);

        // Around the capture filter: downstream finds the tee's counters, upstream nothing;
        // from a renderer, upstream reaches the capture pin's property set.
        ComPtr<IPinCounters> counters;
        EXPECT_EQ(builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, capture.Get(),
                                         IPinCounters::iid, counters.ReleaseAndGetVoidAddress()),
                  S_OK);
        EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture.Get(),
                                         IPinCounters::iid, counters.ReleaseAndGetVoidAddress()),
                  E_NOINTERFACE);
        EXPECT_EQ(
            builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, captureSink.Get(),
                                   IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress()),
            S_OK);

        // Both renderers are polled every 5 ms until each has passed at least three samples or
        // five seconds have gone.
        auto control = As<IMediaControl>(graph.Get());
        ASSERT_TRUE(Started(control->Run()));
        const auto end = std::chrono::steady_clock::now() + 5s;
        // The count of samples the renderer's "In" pin has passed on.
        auto rendered = [&](IBaseFilter *f) { return CountersOf(Pin(f, u"In").Get()).passed; };
        while ((rendered(previewSink.Get()) < 3 || rendered(captureSink.Get()) < 3) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_GE(rendered(previewSink.Get()), 3);
        EXPECT_GE(rendered(captureSink.Get()), 3);
        control->Stop();

        // Output files: a multiplexer that cannot be made leaves nothing behind; one that
        // writes its own file gets the name and needs no File Writer.
        ComPtr<IBaseFilter> mux;
        ComPtr<IFileSinkFilter> sink;
        // This class id is never registered, so SetOutputFileName fails with REGDB_E_CLASSNOTREG
        // and the filter count stays at four.
        const GUID unknownMux = vex::MakeGuid("4B2E9D10-6C3A-4F7B-A1E5-90D2C8B7F6FF");
        EXPECT_EQ(builder->SetOutputFileName(&unknownMux, u"out.avi", mux.ReleaseAndGetAddressOf(),
                                             sink.ReleaseAndGetAddressOf()),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(FilterCount(graph.Get()), 4u);
        WritingMux *made = nullptr;
        // The factory keeps a raw pointer in made so the test can read the name. The reference
        // handed out through object keeps the mux alive once f is released.
        com::RegisterBuiltinClass(kWritingMuxClsid,
                                  [&made](IUnknown *, REFIID riid, void **object) {
                                      made = new WritingMux;
                                      ComPtr<IBaseFilter> f(made);
                                      return f->QueryInterface(riid, object);
                                  });
        EXPECT_EQ(
            builder->SetOutputFileName(&kWritingMuxClsid, u"C:\\Videos\\out.mux",
                                       mux.ReleaseAndGetAddressOf(), sink.ReleaseAndGetAddressOf()),
            S_OK);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->file, u"C:\\Videos\\out.mux");
        // The mux handed back is the object the factory made, compared as IBaseFilter pointers.
        EXPECT_EQ(static_cast<void *>(mux.Get()), static_cast<IBaseFilter *>(made));
        // The mux joined the graph without a File Writer: five filters, not six.
        EXPECT_EQ(FilterCount(graph.Get()), 5u);
        // The registration ends with the test, so the class id is unregistered afterwards.
        com::UnregisterBuiltinClass(kWritingMuxClsid);
    }
    CoUninitialize();
}

}  // namespace
}  // namespace vex::media::test
