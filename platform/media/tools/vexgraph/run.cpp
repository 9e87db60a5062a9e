// vexgraph run: builds a graph from a description, runs it and reports what passed each pin.
#include <platform/base/error_names.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/graph_file.h>
#include <platform/media/graph_walk.h>
#include <platform/media/pins.h>
#include <platform/media/property_bag_persist.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "description.h"
#include "filter_lookup.h"

namespace vex::tools::vexgraph {
using media::PinName;
using media::PinsOf;

namespace {

// Set by OnInterrupt and polled by the run loop in RunCommand, which clears it before installing
// the handler.
volatile std::sig_atomic_t gInterrupted = 0;

// Only sets the flag; the run loop notices it after at most one 50 ms event wait.
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

// Converts the UTF-16 name to UTF-8 and compares byte by byte with ASCII case folding, so
// "FrameRate" matches "framerate" while non-ASCII letters must match exactly.
bool SameKey(const std::u16string &a, const std::string &b) {
    const std::string a8 = Utf16ToUtf8(a);
    if (a8.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a8[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The settings of one filter as a property bag of text values (names match case-insensitively;
// a value is converted when the reader asks for another kind). Remembers what was read.
class SettingsBag final : public ComObject<IPropertyBag> {
public:
    // Copies the settings; used_ holds one flag per setting, all false until a reader asks for
    // that key.
    explicit SettingsBag(const std::vector<Setting> &settings)
        : settings_(settings), used_(settings.size(), false) {}

    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        if (!name || !value) return E_POINTER;
        // The first setting with a matching key answers; a later duplicate of that key is never
        // read and so is reported by Unused.
        for (std::size_t i = 0; i < settings_.size(); ++i) {
            if (!SameKey(std::u16string(WideView(name)), settings_[i].key)) continue;
            // Marked before conversion, so a setting whose value fails to convert still counts as
            // used.
            used_[i] = true;
            VARIANT text;
            VariantInit(&text);
            text.vt = VT_BSTR;
            text.bstrVal = SysAllocString(Utf8ToUtf16(settings_[i].value).c_str());
            if (!text.bstrVal) return E_OUTOFMEMORY;
            const VARTYPE wanted = value->vt;
            HRESULT hr = S_OK;
            // The string itself goes to the reader, which then owns it; the reader's previous
            // value is cleared first.
            if (wanted == VT_EMPTY || wanted == VT_BSTR) {
                VariantClear(value);
                *value = text;
                return S_OK;
            }
            // Converts the text into the kind the reader preset, for example "30" into a VT_I4 of
            // 30; the temporary string is freed either way and a conversion failure goes back to
            // the reader.
            hr = VariantChangeType(value, &text, 0, wanted);
            VariantClear(&text);
            return hr;
        }
        return E_INVALIDARG;
    }
    // The bag is read-only: filters can load settings from it but not save into it.
    HRESULT Write(LPCOLESTR, VARIANT *) override { return E_NOTIMPL; }

    // Keys no Read call matched, in the order they were given, for the warnings in Configure.
    std::vector<std::string> Unused() const {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < settings_.size(); ++i)
            if (!used_[i]) keys.push_back(settings_[i].key);
        return keys;
    }

private:
    std::vector<Setting> settings_;
    std::vector<bool> used_;
};

std::string Where(const FilterEntry &entry) {
    // How messages name a filter: its class id text, or its friendly name in quotes.
    return entry.clsid ? GuidText(*entry.clsid) : "\"" + entry.name + "\"";
}

// Prints the failure with the HRESULT's text and returns 1, so callers can return it directly as
// their status.
int Fail(const char *what, const std::string &subject, HRESULT hr) {
    std::fprintf(stderr, "vexgraph: %s %s: %s\n", what, subject.c_str(), HresultText(hr).c_str());
    return 1;
}

// Gives the filter its file and settings.
int Configure(IBaseFilter *filter, const FilterEntry &entry) {
    // A file goes first through IFileSourceFilter and only when that is missing through
    // IFileSinkFilter, so a filter offering both is loaded, not written.
    if (!entry.file.empty()) {
        const std::u16string path = Utf8ToUtf16(entry.file);
        ComPtr<IFileSourceFilter> source;
        ComPtr<IFileSinkFilter> sink;
        HRESULT hr;
        if (SUCCEEDED(
                filter->QueryInterface(IFileSourceFilter::iid, source.ReleaseAndGetVoidAddress())))
            hr = source->Load(path.c_str(), nullptr);
        else if (SUCCEEDED(
                     filter->QueryInterface(IFileSinkFilter::iid, sink.ReleaseAndGetVoidAddress())))
            hr = sink->SetFileName(path.c_str(), nullptr);
        else {
            std::fprintf(stderr, "vexgraph: %s reads or writes no file (file=%s)\n",
                         Where(entry).c_str(), entry.file.c_str());
            return 1;
        }
        if (FAILED(hr)) return Fail("cannot give the file to", Where(entry), hr);
    }
    // Without settings a filter needs no IPersistPropertyBag, so any filter can be used plainly.
    if (entry.settings.empty()) return 0;
    ComPtr<IPersistPropertyBag> persist;
    if (FAILED(
            filter->QueryInterface(IPersistPropertyBag::iid, persist.ReleaseAndGetVoidAddress()))) {
        std::fprintf(stderr, "vexgraph: %s takes no settings (%s=...)\n", Where(entry).c_str(),
                     entry.settings.front().key.c_str());
        return 1;
    }
    ComPtr<SettingsBag> bag;
    // Attach adopts the reference that new gives, without adding one.
    bag.Attach(new SettingsBag(entry.settings));
    const HRESULT hr = persist->Load(bag.Get(), nullptr);
    if (FAILED(hr)) return Fail("the settings are refused by", Where(entry), hr);
    // Settings the filter never read are only warned about; they do not fail the run.
    for (const auto &key : bag->Unused())
        std::fprintf(stderr, "vexgraph: warning: %s does not use the setting %s\n",
                     Where(entry).c_str(), key.c_str());
    return 0;
}

// The named pin, or the first unconnected pin of the direction.
ComPtr<IPin> PinFor(IBaseFilter *filter, const std::string &name, PIN_DIRECTION direction) {
    // A pin name is tried first as a pin id through FindPin, then against each pin's display name.
    if (!name.empty()) {
        const std::u16string wide = Utf8ToUtf16(name);
        ComPtr<IPin> pin;
        if (SUCCEEDED(filter->FindPin(wide.c_str(), pin.ReleaseAndGetAddressOf())) && pin)
            return pin;
        for (auto &p : PinsOf(filter))
            if (PinName(p.Get()) == wide) return p;
        return nullptr;
    }
    // Without a name, the first pin of the direction that is not connected; because links are
    // connected in order, two unnamed links from one filter take its first and then its second
    // free output.
    for (auto &p : PinsOf(filter)) {
        PIN_DIRECTION d = PINDIR_INPUT;
        ComPtr<IPin> peer;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction &&
            FAILED(p->ConnectedTo(peer.ReleaseAndGetAddressOf())))
            return p;
    }
    return nullptr;
}

// filters and names run parallel to GraphDescription::filters, so a Link's filter index serves all
// three.
struct Built {
    ComPtr<IGraphBuilder> graph;
    std::vector<ComPtr<IBaseFilter>> filters;
    std::vector<std::string> names;  // as added to the graph
};

int Build(const GraphDescription &description, Built &built) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IGraphBuilder::iid, built.graph.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return Fail("cannot make", "the filter graph", hr);
    // Looked up once, for any filter given by class id without a label.
    const auto friendly = FriendlyNames();
    for (const FilterEntry &entry : description.filters) {
        ComPtr<IBaseFilter> filter;
        if (entry.clsid) {
            hr = CoCreateInstance(*entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                  filter.ReleaseAndGetVoidAddress());
            if (FAILED(hr)) return Fail("cannot make the filter", Where(entry), hr);
        } else {
            hr = CreateFilterByName(entry.name, filter.ReleaseAndGetAddressOf());
            // An unknown name exits with 2, like a parse error, while other failures give 1.
            if (hr == VFW_E_NOT_FOUND) {
                std::fprintf(stderr,
                             "vexgraph: no filter is named \"%s\" (vexgraph categories lists "
                             "the names it knows)\n",
                             entry.name.c_str());
                return 2;
            }
            if (FAILED(hr)) return Fail("cannot make the filter", Where(entry), hr);
        }
        if (const int status = Configure(filter.Get(), entry)) return status;
        // The graph name is the label, else the friendly name, else for a class id its registered
        // friendly name or its GUID text.
        std::string name = !entry.label.empty() ? entry.label : entry.name;
        if (name.empty()) {  // by class id: its friendly name when it has one
            const auto known = friendly.find(*entry.clsid);
            name = known != friendly.end() ? known->second : GuidText(*entry.clsid);
        }
        hr = built.graph->AddFilter(filter.Get(), Utf8ToUtf16(name).c_str());
        if (FAILED(hr)) return Fail("cannot add", Where(entry), hr);
        // The graph can alter a duplicate name, so the name actually given is read back;
        // QueryFilterInfo adds a reference to the graph, released at once.
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        built.names.push_back(Utf16ToUtf8(WideView(info.achName)));
        built.filters.push_back(std::move(filter));
    }
    // Links are made only after every filter has been made, configured and added, in the order of
    // the description.
    for (const Link &link : description.links) {
        const std::string fromText =
            built.names[link.from.filter] + "." + (link.from.pin.empty() ? "" : link.from.pin);
        const std::string toText =
            built.names[link.to.filter] + "." + (link.to.pin.empty() ? "" : link.to.pin);
        ComPtr<IPin> out =
            PinFor(built.filters[link.from.filter].Get(), link.from.pin, PINDIR_OUTPUT);
        ComPtr<IPin> in = PinFor(built.filters[link.to.filter].Get(), link.to.pin, PINDIR_INPUT);
        if (!out || !in) {
            std::fprintf(
                stderr, "vexgraph: %s has no %s pin %s\n",
                (!out ? built.names[link.from.filter] : built.names[link.to.filter]).c_str(),
                !out ? "free output" : "free input", (!out ? link.from.pin : link.to.pin).c_str());
            return 1;
        }
        // IGraphBuilder::Connect may insert intermediate filters to make the two pins agree.
        hr = built.graph->Connect(out.Get(), in.Get());
        if (FAILED(hr)) {
            std::fprintf(stderr, "vexgraph: cannot connect %s%s to %s%s: %s\n", fromText.c_str(),
                         Utf16ToUtf8(PinName(out.Get())).c_str(), toText.c_str(),
                         Utf16ToUtf8(PinName(in.Get())).c_str(), HresultText(hr).c_str());
            return 1;
        }
    }
    return 0;
}

// Lists the graph's filters, including any that Connect inserted, and prints the counters of each
// pin that offers IPinCounters.
void PrintCounters(const Built &built) {
    ComPtr<IEnumFilters> e;
    if (FAILED(built.graph->EnumFilters(e.ReleaseAndGetAddressOf()))) return;
    IBaseFilter *f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ComPtr<IBaseFilter> filter;
        // Takes over the reference Next returned.
        filter.Attach(f);
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        for (auto &pin : PinsOf(filter.Get())) {
            ComPtr<media::IPinCounters> counters;
            if (FAILED(pin->QueryInterface(media::IPinCounters::iid,
                                           counters.ReleaseAndGetVoidAddress())))
                continue;
            LONGLONG passed = 0, dropped = 0;
            counters->GetCounters(&passed, &dropped);
            const std::string pinText =
                Utf16ToUtf8(WideView(info.achName)) + "." + Utf16ToUtf8(PinName(pin.Get()));
            std::printf("  %-40s passed %lld  dropped %lld\n", pinText.c_str(),
                        static_cast<long long>(passed), static_cast<long long>(dropped));
        }
    }
}

}  // namespace

int RunCommand(const std::string &text, const RunOptions &options) {
    auto parsed = ParseDescription(text);
    // A parse error prints the description with a caret under the place and exits with 2.
    if (auto *error = std::get_if<ParseError>(&parsed)) {
        std::fprintf(stderr, "%s\n", Explain(*error, text).c_str());
        return 2;
    }
    Built built;
    if (const int status = Build(std::get<GraphDescription>(parsed), built)) return status;
    // The graph is saved after building and before running, so the file is written even if the run
    // then fails.
    if (!options.savePath.empty()) {
        const HRESULT hr =
            media::SaveGraphFile(built.graph.Get(), Utf8ToUtf16(options.savePath).c_str());
        if (FAILED(hr)) return Fail("cannot save the graph to", options.savePath, hr);
    }
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    built.graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
    built.graph->QueryInterface(IMediaEvent::iid, events.ReleaseAndGetVoidAddress());
    if (!control || !events) return Fail("cannot drive", "the graph", E_NOINTERFACE);

    // Cleared before the handler is installed so an earlier interrupt does not stop this run; the
    // previous handler is restored after Stop.
    gInterrupted = 0;
    const auto previous = std::signal(SIGINT, OnInterrupt);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    HRESULT hr = control->Run();
    const char *reason = "end of stream";
    HRESULT failure = S_OK;
    if (FAILED(hr)) {
        failure = hr;
    } else {
        for (;;) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Waits at most 50 ms per event, so the interrupt and duration checks run at least
            // that often; every event fetched has its parameters freed.
            if (events->GetEvent(&code, &p1, &p2, 50) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE) break;
                if (code == EC_ERRORABORT || code == EC_USERABORT) {
                    // For an abort the first parameter is taken as the HRESULT when it is a
                    // failure code; otherwise E_ABORT is reported.
                    failure = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_ABORT;
                    break;
                }
            }
            if (gInterrupted) {
                reason = "interrupted";
                break;
            }
            // Checked after each wait, so with a duration of 5 s the run stops at the first check
            // at or past 5.0 s.
            if (options.durationSeconds && elapsed() >= *options.durationSeconds) {
                reason = "duration reached";
                break;
            }
        }
    }
    // Stopped before the time is taken and the counters are printed, so they cover the whole run.
    control->Stop();
    const double seconds = elapsed();
    std::signal(SIGINT, previous);
    if (FAILED(failure)) {
        std::fprintf(stderr, "vexgraph: the graph failed: %s\n", HresultText(failure).c_str());
    } else {
        std::printf("stopped: %s\n", reason);
    }
    std::printf("running time %.3f s\n", seconds);
    PrintCounters(built);
    // An interruption or a reached duration is not a failure and exits with 0.
    return FAILED(failure) ? 1 : 0;
}

}  // namespace vex::tools::vexgraph
