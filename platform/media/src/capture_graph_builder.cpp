/*
 * Builds capture graphs through ICaptureGraphBuilder2: it finds pins and interfaces on capture
 * filters by pin category and major type, sets up a multiplexer with a file writer for an output
 * file, and connects a source through optional intermediate and sink filters, inserting a Smart
 * Tee when a capture filter has no preview pin. Every graph operation goes through EnsureGraph,
 * which creates a filter graph on first use unless SetFiltergraph supplied one before. All pin
 * searches use FindPinOf and PinFits, and the graph walks use PeerOf, OwnerOf and PinsOf. The
 * builder is aggregatable: its public IUnknown calls go to the owner.
 */
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/capture_graph.h>
#include <platform/media/cunknown.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/graph_walk.h>
#include <platform/media/media_type.h>
#include <platform/media/trace.h>

#include <deque>
#include <filesystem>
#include <set>
#include <vector>

namespace vex::media {

// Reads the pin category through the pin's IKsPropertySet; nullopt when the pin is null, has no
// property set, the read fails, or fewer bytes than a GUID come back.
std::optional<GUID> PinCategoryOf(IPin *pin) {
    ComPtr<IKsPropertySet> properties;
    if (!pin ||
        FAILED(pin->QueryInterface(IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress())))
        return std::nullopt;
    GUID category{};
    DWORD returned = 0;
    if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &returned)) ||
        returned < sizeof category)
        return std::nullopt;
    return category;
}

namespace {

bool Connected(IPin *pin) {
    return static_cast<bool>(PeerOf(pin));
}

// Does the pin carry (or offer) this major type?
bool CarriesMajorType(IPin *pin, const GUID &major) {
    // A connected pin is judged only by its connection type, even when it also offers other types;
    // an unconnected pin matches when any offered type has this major type, and the scan stops at
    // the first match.
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
        const bool same = connected.majortype == major;
        FreeMediaType(connected);
        return same;
    }
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(e.ReleaseAndGetAddressOf())) || !e) return false;
    AM_MEDIA_TYPE *mt = nullptr;
    bool found = false;
    while (!found && e->Next(1, &mt, nullptr) == S_OK && mt) {
        found = mt->majortype == major;
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return found;
}

// LOOK_UPSTREAM_ONLY and LOOK_DOWNSTREAM_ONLY select search directions, not pin categories, so
// they impose no category here. A null or GUID_NULL type matches any pin.
bool PinFits(IPin *pin, const GUID *category, const GUID *type) {
    if (category && *category != LOOK_UPSTREAM_ONLY && *category != LOOK_DOWNSTREAM_ONLY) {
        const auto own = PinCategoryOf(pin);
        if (!own || *own != *category) return false;
    }
    return !type || *type == GUID_NULL || CarriesMajorType(pin, *type);
}

// The index counts only pins that pass every test: index 1 returns the second such pin, and a
// negative index returns none.
ComPtr<IPin> FindPinOf(IBaseFilter *filter, PIN_DIRECTION direction, const GUID *category,
                       const GUID *type, bool unconnected, int index) {
    for (auto &pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) != direction) continue;
        if (unconnected && Connected(pin.Get())) continue;
        if (!PinFits(pin.Get(), category, type)) continue;
        if (index-- == 0) return pin;
    }
    return {};
}

ComPtr<IPin> FreePin(IBaseFilter *filter, PIN_DIRECTION direction) {
    return FindPinOf(filter, direction, nullptr, nullptr, true, 0);
}

// The public IUnknown methods go to the owner so an aggregating object controls identity and
// lifetime; only NonDelegatingQueryInterface adds ICaptureGraphBuilder2.
class CaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
public:
    explicit CaptureGraphBuilder(IUnknown *outer) : CUnknown("capture graph builder", outer) {}

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == ICaptureGraphBuilder2::iid)
            return GetInterface(static_cast<ICaptureGraphBuilder2 *>(this), object);
        return CUnknown::NonDelegatingQueryInterface(riid, object);
    }

    // A graph can be given only once, and not after one has already been created for an earlier
    // call; both cases give E_UNEXPECTED.
    HRESULT SetFiltergraph(IGraphBuilder *graph) override {
        if (!graph) return E_POINTER;
        if (graph_) return E_UNEXPECTED;
        graph_ = graph;
        return S_OK;
    }

    HRESULT GetFiltergraph(IGraphBuilder **graph) override {
        if (!graph) return E_POINTER;
        *graph = nullptr;
        return ExceptionBarrier([&] {
            const HRESULT hr = EnsureGraph();
            if (FAILED(hr)) return hr;
            return graph_.CopyTo(graph);
        });
    }

    // Out parameters are cleared before the argument checks so the caller never sees stale
    // pointers, even on E_POINTER.
    HRESULT SetOutputFileName(const GUID *type, LPCWSTR file, IBaseFilter **multiplexer,
                              IFileSinkFilter **sink) override {
        if (multiplexer) *multiplexer = nullptr;
        if (sink) *sink = nullptr;
        if (!type || !file) return E_POINTER;
        const HRESULT hr =
            ExceptionBarrier([&] { return OutputFile(*type, file, multiplexer, sink); });
        kMediaTrace.Call(hr, "ICaptureGraphBuilder2::SetOutputFileName", *type,
                         Utf16ToUtf8(WideView(file)));
        return hr;
    }

    HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID riid,
                          void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!filter) return E_POINTER;
        return ExceptionBarrier([&] { return Find(category, type, filter, riid, object); });
    }

    HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                         IBaseFilter *intermediate, IBaseFilter *sink) override {
        if (!source) return E_POINTER;
        const HRESULT hr =
            ExceptionBarrier([&] { return Render(category, type, source, intermediate, sink); });
        kMediaTrace.Call(hr, "ICaptureGraphBuilder2::RenderStream");
        return hr;
    }

    HRESULT ControlStream(const GUID *, const GUID *, IBaseFilter *, REFERENCE_TIME *,
                          REFERENCE_TIME *, WORD, WORD) override {
        return E_NOTIMPL;  // no filter of the platform offers stream control
    }

    // Only grows the file: the end is moved out to the requested size by setting the file pointer
    // and SetEndOfFile, e.g. a 10 MB file with size 4 MB stays 10 MB. The file is created if it
    // does not exist.
    HRESULT AllocCapFile(LPCWSTR file, ULONGLONG size) override {
        if (!file) return E_POINTER;
        HANDLE h = CreateFile(file, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        LARGE_INTEGER current{}, wanted{};
        HRESULT hr = S_OK;
        wanted.QuadPart = static_cast<LONGLONG>(size);
        if (!GetFileSizeEx(h, &current))
            hr = HRESULT_FROM_WIN32(GetLastError());
        else if (current.QuadPart < wanted.QuadPart &&
                 (!SetFilePointerEx(h, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(h)))
            hr = HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(h);
        return hr;
    }

    // Both names are mapped to host paths first, and a mapping error is returned as that error. An
    // existing target is overwritten, and the flag and progress arguments are ignored.
    HRESULT CopyCaptureFile(LPWSTR oldFile, LPWSTR newFile, int,
                            IAMCopyCaptureFileProgress *) override {
        if (!oldFile || !newFile) return E_POINTER;
        DWORD error = 0;
        const auto from = MapPath(oldFile, &error);
        if (!from) return HRESULT_FROM_WIN32(error);
        const auto to = MapPath(newFile, &error);
        if (!to) return HRESULT_FROM_WIN32(error);
        std::error_code ec;
        std::filesystem::copy_file(*from, *to, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        return ec ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(ec.value())) : S_OK;
    }

    // The source may be a pin itself; it is then returned only for index 0 and only when it meets
    // direction, connection, category and type. Otherwise the source must be a filter, and
    // E_NOINTERFACE is returned when it is neither.
    HRESULT FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category,
                    const GUID *type, BOOL unconnected, int index, IPin **pin) override {
        if (!pin || !source) return E_POINTER;
        *pin = nullptr;
        return ExceptionBarrier([&]() -> HRESULT {
            ComPtr<IPin> given;
            if (SUCCEEDED(source->QueryInterface(IPin::iid, given.ReleaseAndGetVoidAddress()))) {
                if (index != 0 || DirectionOf(given.Get()) != direction ||
                    (unconnected && Connected(given.Get())) ||
                    !PinFits(given.Get(), category, type))
                    return E_FAIL;
                return given.CopyTo(pin);
            }
            ComPtr<IBaseFilter> filter;
            if (FAILED(source->QueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress())))
                return E_NOINTERFACE;
            ComPtr<IPin> found =
                FindPinOf(filter.Get(), direction, category, type, unconnected != FALSE, index);
            if (!found) return E_FAIL;
            return found.CopyTo(pin);
        });
    }

private:
    HRESULT EnsureGraph() {
        if (graph_) return S_OK;
        return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                IGraphBuilder::iid, graph_.ReleaseAndGetVoidAddress());
    }

    // MEDIASUBTYPE_Avi maps to the AVI multiplexer; any other GUID is used directly as the
    // multiplexer's class id. A multiplexer that cannot take a file name itself gets a file writer
    // behind it, and its first free output is connected straight to the writer's first free input.
    HRESULT OutputFile(const GUID &type, LPCWSTR file, IBaseFilter **multiplexer,
                       IFileSinkFilter **sink) {
        HRESULT hr = EnsureGraph();
        if (FAILED(hr)) return hr;
        const CLSID muxClass = type == MEDIASUBTYPE_Avi ? CLSID_AviDest : type;
        ComPtr<IBaseFilter> mux;
        hr = CoCreateInstance(muxClass, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                              mux.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) return hr;
        hr = graph_->AddFilter(mux.Get(), type == MEDIASUBTYPE_Avi ? u"AVI Mux" : u"Mux");
        if (FAILED(hr)) return hr;
        ComPtr<IFileSinkFilter> fileSink;
        ComPtr<IBaseFilter> writer;
        if (FAILED(
                mux->QueryInterface(IFileSinkFilter::iid, fileSink.ReleaseAndGetVoidAddress()))) {
            hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                  writer.ReleaseAndGetVoidAddress());
            if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer.Get(), u"File Writer");
            if (SUCCEEDED(hr))
                hr = writer->QueryInterface(IFileSinkFilter::iid,
                                            fileSink.ReleaseAndGetVoidAddress());
        }
        if (SUCCEEDED(hr)) hr = fileSink->SetFileName(file, nullptr);
        if (SUCCEEDED(hr) && writer) {
            ComPtr<IPin> out = FreePin(mux.Get(), PINDIR_OUTPUT);
            ComPtr<IPin> in = FreePin(writer.Get(), PINDIR_INPUT);
            hr = out && in ? graph_->ConnectDirect(out.Get(), in.Get(), nullptr) : VFW_E_NOT_FOUND;
        }
        if (FAILED(hr)) {  // nothing half-built stays behind
            if (writer) graph_->RemoveFilter(writer.Get());
            graph_->RemoveFilter(mux.Get());
            return hr;
        }
        // Handed to the caller with their own references; the graph holds the filters as well.
        if (multiplexer) mux.CopyTo(multiplexer);
        if (sink) fileSink.CopyTo(sink);
        return S_OK;
    }

    // The interface on the filter, its pins, and the filters and pins around it.
    HRESULT Find(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID riid,
                 void **object) {
        // The two LOOK_ values restrict the walk to one direction and skip the filter itself; a
        // real pin category also skips the filter and limits the starting pins to that category.
        const bool upOnly = category && *category == LOOK_UPSTREAM_ONLY;
        const bool downOnly = category && *category == LOOK_DOWNSTREAM_ONLY;
        const bool pinCategory = category && !upOnly && !downOnly;
        if (!upOnly && !downOnly && !pinCategory && SUCCEEDED(filter->QueryInterface(riid, object)))
            return S_OK;
        std::vector<ComPtr<IPin>> starts;
        for (auto &pin : PinsOf(filter)) {
            if (!PinFits(pin.Get(), pinCategory ? category : nullptr, type)) continue;
            // Without a direction restriction each fitting pin is asked for the interface before
            // any walk starts.
            if (!upOnly && !downOnly && SUCCEEDED(pin->QueryInterface(riid, object))) return S_OK;
            starts.push_back(pin);
        }
        // Breadth first along the connections, downstream then upstream.
        for (PIN_DIRECTION way : {PINDIR_OUTPUT, PINDIR_INPUT}) {
            if ((way == PINDIR_OUTPUT && upOnly) || (way == PINDIR_INPUT && downOnly)) continue;
            // The starting filter is marked seen so a path never loops back to it; each direction
            // has its own set.
            std::set<IBaseFilter *> seen{filter};
            std::deque<ComPtr<IPin>> queue;
            for (auto &pin : starts)
                if (DirectionOf(pin.Get()) == way) queue.push_back(pin);
            while (!queue.empty()) {
                ComPtr<IPin> peer = PeerOf(queue.front().Get());
                queue.pop_front();
                if (!peer) continue;
                ComPtr<IBaseFilter> next = OwnerOf(peer.Get());
                if (!next || !seen.insert(next.Get()).second) continue;
                // A neighbouring filter is asked first, then all of its pins whatever their
                // category or type; only pins facing the walk's direction carry it further.
                if (SUCCEEDED(next->QueryInterface(riid, object))) return S_OK;
                for (auto &pin : PinsOf(next.Get())) {
                    if (SUCCEEDED(pin->QueryInterface(riid, object))) return S_OK;
                    if (DirectionOf(pin.Get()) == way) queue.push_back(pin);
                }
            }
        }
        return E_NOINTERFACE;
    }

    // The Smart Tee this capture pin feeds, if any.
    static ComPtr<IBaseFilter> TeeBehind(IPin *capture) {
        // The tee is recognized by its class id, so any other filter behind the capture pin gives
        // an empty result.
        ComPtr<IPin> peer = PeerOf(capture);
        if (!peer) return {};
        ComPtr<IBaseFilter> owner = OwnerOf(peer.Get());
        CLSID clsid{};
        if (owner && SUCCEEDED(owner->GetClassID(&clsid)) && clsid == CLSID_SmartTee) return owner;
        return {};
    }

    // Gives null rather than an error when the filter has no pin of that name.
    static ComPtr<IPin> NamedPin(IBaseFilter *filter, const char16_t *name) {
        ComPtr<IPin> pin;
        if (FAILED(filter->FindPin(name, pin.ReleaseAndGetAddressOf()))) pin.Reset();
        return pin;
    }

    // With a filter as source, the first free output pin of the wanted category and type is used.
    // For preview or capture without one, the capture pin's Smart Tee supplies it, and a tee is
    // created only for preview when the capture pin is still free; a capture request without a tee
    // gives E_FAIL.
    HRESULT Render(const GUID *category, const GUID *type, IUnknown *source,
                   IBaseFilter *intermediate, IBaseFilter *sink) {
        HRESULT hr = EnsureGraph();
        if (FAILED(hr)) return hr;
        HRESULT success = S_OK;
        ComPtr<IPin> pin;
        if (FAILED(source->QueryInterface(IPin::iid, pin.ReleaseAndGetVoidAddress()))) {
            ComPtr<IBaseFilter> filter;
            hr = source->QueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
            if (FAILED(hr)) return hr;
            pin = FindPinOf(filter.Get(), PINDIR_OUTPUT, category, type, true, 0);
            const bool preview = category && *category == PIN_CATEGORY_PREVIEW;
            const bool capture = category && *category == PIN_CATEGORY_CAPTURE;
            if (!pin && (preview || capture)) {
                // A capture pin already split by a Smart Tee: use the tee's pin of that name.
                ComPtr<IPin> capturePin =
                    FindPinOf(filter.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, false, 0);
                if (capturePin) {
                    ComPtr<IBaseFilter> tee = TeeBehind(capturePin.Get());
                    if (!tee && preview && !Connected(capturePin.Get())) {
                        // No preview pin: split the capture pin.
                        hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER,
                                              IBaseFilter::iid, tee.ReleaseAndGetVoidAddress());
                        if (SUCCEEDED(hr)) hr = graph_->AddFilter(tee.Get(), u"Smart Tee");
                        ComPtr<IPin> teeIn = tee ? NamedPin(tee.Get(), u"Input") : ComPtr<IPin>{};
                        if (SUCCEEDED(hr))
                            hr = teeIn ? graph_->Connect(capturePin.Get(), teeIn.Get()) : E_FAIL;
                        if (FAILED(hr)) {
                            if (tee) graph_->RemoveFilter(tee.Get());
                            return hr;
                        }
                    }
                    if (tee) {
                        // A tee pin that is already connected is dropped, so the call then fails
                        // with E_FAIL.
                        pin = NamedPin(tee.Get(), preview ? u"Preview" : u"Capture");
                        if (pin && Connected(pin.Get())) pin.Reset();
                        // Reported even though a preview stream is delivered, because it comes
                        // from a tee and not from a preview pin of the filter.
                        if (preview) success = VFW_S_NOPREVIEWPIN;
                    }
                }
            }
            if (!pin) return E_FAIL;
        }
        // The intermediate's output is looked up only after its input is connected, so an output
        // that depends on the input connection can be found.
        if (intermediate) {
            ComPtr<IPin> in = FreePin(intermediate, PINDIR_INPUT);
            if (!in) return E_FAIL;
            hr = graph_->Connect(pin.Get(), in.Get());
            if (FAILED(hr)) return hr;
            pin = FreePin(intermediate, PINDIR_OUTPUT);
            if (!pin) return E_FAIL;
        }
        // Without a sink the graph chooses the downstream filters; with one, the pin goes to the
        // sink's first free input.
        if (!sink) {
            hr = graph_->Render(pin.Get());
        } else {
            ComPtr<IPin> in = FreePin(sink, PINDIR_INPUT);
            hr = in ? graph_->Connect(pin.Get(), in.Get()) : E_FAIL;
        }
        // A success code other than S_OK from the last step wins over VFW_S_NOPREVIEWPIN; a plain
        // S_OK reports the preview result.
        return FAILED(hr) ? hr : (hr == S_OK ? success : hr);
    }

    ComPtr<IGraphBuilder> graph_;
};

}  // namespace

// Creates a builder, aggregated under outer when one is given, and returns the requested
// interface.
HRESULT CreateCaptureGraphBuilder(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new CaptureGraphBuilder(outer); });
}

}  // namespace vex::media
