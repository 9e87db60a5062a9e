// Saving and loading whole graphs: through IPersistStream and graph files, and damaged data
// refused with the target graph left as it was.
#include "graph_persistence.h"

#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/graph_file.h>
#include <platform/testing/temp_folder.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

// Filters are made by class id, which needs the COM runtime on the thread.
class GraphPersistence : public ::testing::Test {
protected:
    // CoInitializeEx before each test is paired with CoUninitialize after it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// Two uppercase hex digits per byte; digits holds the two and the NUL. For example, {0x0A, 0xFF}
// gives "0AFF", and size 0 gives "".
std::string Hex(const BYTE *data, ULONG size) {
    std::string out;
    char digits[3];
    for (ULONG i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        out += digits;
    }
    return out;
}

// QueryFilterInfo returns a reference to the graph, which is released here.
std::string NameOf(IBaseFilter *filter) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    return Utf16ToUtf8(WideView(info.achName));
}

// Gives "Filter.Pin" and releases the filter reference that QueryPinInfo returns.
std::string PinText(IPin *pin) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    std::string text = NameOf(info.pFilter) + "." + Utf16ToUtf8(WideView(info.achName));
    info.pFilter->Release();
    return text;
}

// Everything a saved graph must keep, as text: filters (name, class id) in graph order and
// connections with every field of their media types.
std::string Snapshot(IFilterGraph *graph) {
    std::ostringstream out;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    IBaseFilter *f = nullptr;
    // Attach takes over the reference Next hands out, so each filter is released at the end of its
    // loop pass.
    while (e->Next(1, &f, nullptr) == S_OK) {
        ComPtr<IBaseFilter> filter;
        filter.Attach(f);
        CLSID clsid{};
        filter->GetClassID(&clsid);
        out << "filter " << NameOf(filter.Get()) << " " << GuidText(clsid) << "\n";
        ComPtr<IEnumPins> pins;
        filter->EnumPins(pins.ReleaseAndGetAddressOf());
        IPin *p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            ComPtr<IPin> pin;
            pin.Attach(p);
            ComPtr<IPin> peer;
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            // Only connected output pins are listed, so each connection appears once, written from
            // its upstream side.
            if (dir != PINDIR_OUTPUT || pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) != S_OK)
                continue;
            CMediaType type;
            pin->ConnectionMediaType(&type);
            out << "  " << PinText(pin.Get()) << " -> " << PinText(peer.Get()) << " "
                << type.Describe() << " fixed " << type.bFixedSizeSamples << " temporal "
                << type.bTemporalCompression << " size " << type.lSampleSize << " format "
                << GuidText(type.formattype) << " " << Hex(type.pbFormat, type.cbFormat) << "\n";
        }
    }
    return out.str();
}

// Creates a filter by class id through COM. A failure is recorded as a test failure and an empty
// pointer is returned.
ComPtr<IBaseFilter> Make(REFCLSID clsid) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                               filter.ReleaseAndGetVoidAddress()),
              S_OK);
    return filter;
}

// Test source (64x48 RGB32 interlaced, 7 frames) -> Smart Tee -> two Null Renderers, added
// downstream first so that the saved connections must be put in an order the tee takes.
ComPtr<IGraphBuilder> TeeGraph() {
    ComPtr<IGraphBuilder> graph = NewGraph();
    TestVideoFormat format;
    format.subtype = MEDIASUBTYPE_RGB32;
    format.width = 64;
    format.height = 48;
    format.frameTime = UNITS / 100;
    format.interlaced = true;
    format.sampleCount = 7;
    ComPtr<IBaseFilter> preview = Make(CLSID_NullRenderer), capture = Make(CLSID_NullRenderer);
    ComPtr<IBaseFilter> tee = Make(CLSID_SmartTee), source = NewTestSource(format);
    EXPECT_EQ(graph->AddFilter(preview.Get(), u"Null Renderer"), S_OK);
    // The second renderer with the same name is still added but reported as a duplicate; the graph
    // later knows it as "Null Renderer 0001".
    EXPECT_EQ(graph->AddFilter(capture.Get(), u"Null Renderer"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(tee.Get(), u"Smart Tee"), S_OK);
    EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                   Pin(tee.Get(), u"Input").Get(), nullptr),
              S_OK);
    EXPECT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Capture").Get(),
                                   Pin(capture.Get(), u"In").Get(), nullptr),
              S_OK);
    EXPECT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Preview").Get(),
                                   Pin(preview.Get(), u"In").Get(), nullptr),
              S_OK);
    return graph;
}

// Saves the whole graph into a memory stream, with TRUE for the clear-dirty flag, and returns the
// bytes.
std::vector<BYTE> Saved(IGraphBuilder *graph) {
    ComPtr<IStream> stream;
    stream.Attach(detail::NewMemoryStream());
    EXPECT_EQ(As<IPersistStream>(graph)->Save(stream.Get(), TRUE), S_OK);
    return detail::MemoryStreamBytes(stream.Get());
}

// The bytes are taken by value and moved into the stream, so each load gets its own copy.
HRESULT LoadInto(IGraphBuilder *graph, std::vector<BYTE> bytes) {
    ComPtr<IStream> stream;
    stream.Attach(detail::NewMemoryStream(std::move(bytes)));
    return As<IPersistStream>(graph)->Load(stream.Get());
}

TEST_F(GraphPersistence, StreamRoundTripRebuildsAnEqualGraphThatRuns) {
    ComPtr<IGraphBuilder> original = TeeGraph();
    const std::vector<BYTE> bytes = Saved(original.Get());
    ULARGE_INTEGER max{};
    // The size reported beforehand equals the exact length of the saved bytes.
    EXPECT_EQ(As<IPersistStream>(original.Get())->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, bytes.size());

    ComPtr<IGraphBuilder> loaded = NewGraph();
    ASSERT_EQ(LoadInto(loaded.Get(), bytes), S_OK);
    EXPECT_EQ(Snapshot(loaded.Get()), Snapshot(original.Get()));
    EXPECT_NE(Snapshot(loaded.Get()).find("Source.Output -> Smart Tee.Input"), std::string::npos);
    // Saving the loaded graph gives the same bytes.
    EXPECT_EQ(Saved(loaded.Get()), bytes);

    // The source's own settings came back (7 frames): the loaded graph runs to its end.
    auto control = As<IMediaControl>(loaded.Get());
    EXPECT_TRUE(Started(control->Run()));
    LONG code = 0;
    EXPECT_EQ(As<IMediaEvent>(loaded.Get())->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // A load is refused while the graph runs.
    EXPECT_EQ(LoadInto(loaded.Get(), bytes), VFW_E_NOT_STOPPED);
    control->Stop();
    ComPtr<IBaseFilter> capture;
    // The second renderer added, the capture one, received all 7 frames through its In pin.
    ASSERT_EQ(loaded->FindFilterByName(u"Null Renderer 0001", capture.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(CountersOf(Pin(capture.Get(), u"In").Get()).passed, 7);
}

TEST_F(GraphPersistence, GraphFileRoundTripAndReadAsData) {
    vex::testing::TempFolder folder;
    const std::u16string path = Utf8ToUtf16((folder / "tee.grf").string());
    ComPtr<IGraphBuilder> original = TeeGraph();
    ASSERT_EQ(SaveGraphFile(original.Get(), path.c_str()), S_OK);
    // Saving again replaces the file.
    ASSERT_EQ(SaveGraphFile(original.Get(), path.c_str()), S_OK);

    ComPtr<IGraphBuilder> loaded = NewGraph();
    ASSERT_EQ(LoadGraphFile(loaded.Get(), path.c_str()), S_OK);
    EXPECT_EQ(Snapshot(loaded.Get()), Snapshot(original.Get()));

    SavedGraph data;
    ASSERT_EQ(ReadGraphFile(path.c_str(), data), S_OK);
    // Four filters and three connections, as TeeGraph builds them.
    ASSERT_EQ(data.filters.size(), 4u);
    ASSERT_EQ(data.connections.size(), 3u);
    // Entry 3 is the source, the last filter added. It is the one with saved data of its own,
    // unlike the renderer at entry 0.
    EXPECT_EQ(data.filters[3].name, u"Source");
    EXPECT_TRUE(data.filters[3].hasData);
    EXPECT_FALSE(data.filters[0].hasData);
    EXPECT_EQ(data.connections[0].outPin, u"Output");  // upstream first
    EXPECT_EQ(*data.connections[0].type.Subtype(), MEDIASUBTYPE_RGB32);
    EXPECT_EQ(*data.connections[0].type.FormatType(), FORMAT_VideoInfo2);

    const std::u16string missing = Utf8ToUtf16((folder / "missing.grf").string());
    // Loading a file that does not exist fails.
    EXPECT_TRUE(FAILED(LoadGraphFile(loaded.Get(), missing.c_str())));
}

// A graph that already holds a filter, to show that a refused load leaves it as it was.
struct Target {
    // Snapshot of the graph holding only "Existing", taken before any load.
    ComPtr<IGraphBuilder> graph = NewGraph();
    std::string before;
    Target() {
        EXPECT_EQ(graph->AddFilter(Make(CLSID_NullRenderer).Get(), u"Existing"), S_OK);
        before = Snapshot(graph.Get());
    }
};

// Writes value little-endian over four bytes. For example, 5 at offset 12 becomes 05 00 00 00 at
// bytes 12 to 15.
void PutU32(std::vector<BYTE> &bytes, std::size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

TEST_F(GraphPersistence, DamagedStreamsAreRefusedWithNothingBuilt) {
    const std::vector<BYTE> good = Saved(TeeGraph().Get());
    ASSERT_GT(good.size(), 100u);
    // The cases below treat offset 4 as the version, 8 as the body length and 12 as the filter
    // count, so the first filter's class id starts at byte 16.
    const std::size_t firstClsid = 12 + 4;  // header, filter count
    const struct {
        const char *what;
        std::function<void(std::vector<BYTE> &)> damage;
        HRESULT expected;
    } cases[] = {
        {"empty", [](auto &b) { b.clear(); }, VFW_E_FILE_TOO_SHORT},
        {"magic", [](auto &b) { b[0] = 'X'; }, VFW_E_INVALID_FILE_FORMAT},
        {"later version", [](auto &b) { PutU32(b, 4, 2); }, VFW_E_INVALID_FILE_VERSION},
        {"huge body length", [](auto &b) { PutU32(b, 8, 0xFFFFFFF0); }, VFW_E_INVALID_FILE_FORMAT},
        {"body longer than the data", [](auto &b) { PutU32(b, 8, static_cast<DWORD>(b.size())); },
         VFW_E_FILE_TOO_SHORT},
        {"trailing bytes in the body",
         [](auto &b) {
             // One extra byte is appended and the body length is set to cover it. The declared
             // body then matches the data but ends in a byte the loader does not expect.
             b.push_back(0);
             PutU32(b, 8, static_cast<DWORD>(b.size() - 12));
         },
         VFW_E_INVALID_FILE_FORMAT},
        {"filter count too large", [](auto &b) { PutU32(b, 12, 5); }, VFW_E_INVALID_FILE_FORMAT},
        {"unknown class id", [&](auto &b) { b[firstClsid] ^= 0x5A; }, REGDB_E_CLASSNOTREG},
    };
    // Each case gets a fresh Target. Each must give its own error and leave the graph's snapshot
    // as it was before the load.
    for (const auto &c : cases) {
        Target target;
        std::vector<BYTE> bytes = good;
        c.damage(bytes);
        EXPECT_EQ(LoadInto(target.graph.Get(), bytes), c.expected) << c.what;
        EXPECT_EQ(Snapshot(target.graph.Get()), target.before) << c.what;
    }

    // Every truncation, and every single byte flipped: refused with the graph as it was, or
    // (a flip in a name or in format bytes the filters do not check) a complete graph.
    Target target;
    // One target serves every prefix from 0 to size-1 bytes. Each must fail, and each refusal must
    // leave that same graph unchanged.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<long>(length));
        EXPECT_TRUE(FAILED(LoadInto(target.graph.Get(), cut))) << "cut at " << length;
        EXPECT_EQ(Snapshot(target.graph.Get()), target.before) << "cut at " << length;
    }
    // Each byte is inverted in turn. A failed load must leave the graph as it was. A successful
    // one adds to "Existing", so the snapshot has 5 filter lines and 3 connection lines.
    for (std::size_t at = 0; at < good.size(); ++at) {
        Target flipped;
        std::vector<BYTE> bytes = good;
        bytes[at] ^= 0xFF;
        const HRESULT hr = LoadInto(flipped.graph.Get(), bytes);
        const std::string after = Snapshot(flipped.graph.Get());
        if (FAILED(hr)) {
            EXPECT_EQ(after, flipped.before) << "flip at " << at << " " << Name(hr);
        } else {
            EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 5 + 3) << "flip at " << at;
        }
    }
}

}  // namespace
}  // namespace vex::media::test
