// CDSFilter::ShowPropertyPages opens the property frame over the entry's filter: caption the
// filter's name in its graph, the filter the pages' only object, every page the filter names;
// nothing is left referenced afterwards. Driven through the property-frame test hook.
#include <app/graph/ds_filter.h>
#include <platform/media/base_filter.h>
#include <platform/media/device_enum.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/property_page.h>
#include <platform/ui/window.h>

#include <cstring>
#include <string>
#include <vector>

#include "graph_test_support.h"

namespace graph_test {
namespace {

// Fixed identifiers for this file only: a device category, the filter's class, two page classes
// that get registered, and one page class that never does.
constexpr CLSID kTestCategory = vex::MakeGuid("8B1F4C3A-2E6D-4A57-9C0B-7D3E5F1A6B20");
constexpr CLSID kFilterClass = vex::MakeGuid("8B1F4C3A-2E6D-4A57-9C0B-7D3E5F1A6B21");
constexpr CLSID kPageA = vex::MakeGuid("8B1F4C3A-2E6D-4A57-9C0B-7D3E5F1A6B22");
constexpr CLSID kPageB = vex::MakeGuid("8B1F4C3A-2E6D-4A57-9C0B-7D3E5F1A6B23");
constexpr CLSID kNoSuchPage = vex::MakeGuid("8B1F4C3A-2E6D-4A57-9C0B-7D3E5F1A6B24");

// Set by each test before the filter is made; GetPages reads it on every call.
std::vector<CLSID> g_pages;         // what the filter names
// Pages append to this log in the order the frame calls SetObjects.
std::vector<std::string> g_events;  // "PageTitle:SetObjects(filter)" and the like
// Set by Fill to the entry's filter; the pages compare what they are given against it.
IBaseFilter *g_filter = nullptr;    // the filter the pages must be given

// A filter without pins that names g_pages.
class PagesFilter final : public CBaseFilter, public ISpecifyPropertyPages {
public:
    // A filter with no pins is enough, because only its property-page interface is used.
    PagesFilter() : CBaseFilter("pages filter", nullptr, kFilterClass) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return CBaseFilter::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    // Adds ISpecifyPropertyPages on top of the interfaces the base filter answers.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == ISpecifyPropertyPages::iid)
            return GetInterface(static_cast<ISpecifyPropertyPages *>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    // Copies g_pages into a CoTaskMem array, which the caller owns; with no pages the count is 0
    // and nothing is copied.
    HRESULT GetPages(CAUUID *pages) override {
        pages->cElems = static_cast<ULONG>(g_pages.size());
        pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID) * g_pages.size() + 1));
        if (!g_pages.empty())
            std::memcpy(pages->pElems, g_pages.data(), sizeof(GUID) * g_pages.size());
        return S_OK;
    }
    int GetPinCount() override { return 0; }
    CBasePin *GetPin(int) override { return nullptr; }
};

// A page without a window of its own that records what the frame gives it.
class RecordingPage final : public vex::ComObject<IPropertyPage> {
public:
    // The title is also used as the page's caption and as the prefix of its log entries.
    explicit RecordingPage(std::string title) : title_(std::move(title)) {}
    HRESULT SetPageSite(IPropertyPageSite *) override { return S_OK; }
    HRESULT Activate(HWND, LPCRECT, BOOL) override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    HRESULT GetPageInfo(PROPPAGEINFO *info) override {
        // Widened byte by byte to UTF-16, which keeps the titles the same because they are plain
        // ASCII.
        const std::u16string title(title_.begin(), title_.end());
        // The size includes the terminator, so the caption handed to the frame ends with a null
        // character.
        const std::size_t bytes = (title.size() + 1) * sizeof(char16_t);
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        std::memcpy(info->pszTitle, title.c_str(), bytes);
        info->size = SIZE{200, 100};
        return S_OK;
    }
    // The frame calls this once with the filter and once with zero objects when it closes, and the
    // log records both, e.g. "A:SetObjects(1 filter)" then "A:SetObjects(0)".
    HRESULT SetObjects(ULONG count, IUnknown **objects) override {
        std::string what = title_ + ":SetObjects(" + std::to_string(count);
        if (count == 1) {
            ComPtr<IBaseFilter> filter;
            // Comparing IBaseFilter pointers checks the object's identity even if the frame passed
            // a different interface of the same filter.
            objects[0]->QueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
            what += filter.Get() == g_filter ? " filter" : " other";
        }
        g_events.push_back(what + ")");
        return S_OK;
    }
    HRESULT Show(UINT) override { return S_OK; }
    HRESULT Move(LPCRECT) override { return S_OK; }
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override { return S_OK; }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

private:
    std::string title_;
};

// Each creation request makes a fresh page titled after the registered class and returns
// QueryInterface's result as the factory's result.
void RegisterPage(REFCLSID clsid, const char *title) {
    vex::com::RegisterBuiltinClass(clsid, [title](IUnknown *, REFIID riid, void **out) {
        auto *page = new RecordingPage(title);
        const HRESULT hr = page->QueryInterface(riid, out);
        page->Release();
        return hr;
    });
}

// Reads the current reference count: AddRef adds one and the count Release returns is the count as
// it was.
ULONG RefsOf(IUnknown *object) {
    object->AddRef();
    return object->Release();
}

class DSFilterPages : public GraphTest {
protected:
    // Both pages are registered and a device provider with one entry is added, so the catalogue
    // enumeration in Fill finds exactly this filter.
    void SetUp() override {
        GraphTest::SetUp();
        RegisterPage(kPageA, "A");
        RegisterPage(kPageB, "B");
        provider = vex::media::AddDeviceProvider(kTestCategory, [] {
            vex::media::DeviceEntry e;
            e.friendlyName = u"Pages Filter";
            e.clsid = kFilterClass;
            e.instance = u"pages_filter";
            // The AddRef before the query and the Release after it keep the new filter alive while
            // it is being queried.
            e.create = [](REFIID riid, void **object) {
                auto *filter = new PagesFilter;
                filter->AddRef();
                const HRESULT hr = filter->QueryInterface(riid, object);
                filter->Release();
                return hr;
            };
            return std::vector<vex::media::DeviceEntry>{e};
        });
        // Each test starts with an empty log.
        g_events.clear();
    }
    void TearDown() override {
        // The hook is cleared so a later test cannot run an earlier test's lambda.
        vex::ui::SetPropertyFrameHook({});
        vex::media::RemoveDeviceProvider(provider);
        g_filter = nullptr;
        GraphTest::TearDown();
    }
    // An entry over the provider's moniker, as the catalogues make them.
    void Fill(CDSFilter &entry) {
        // The entry is filled the same way the catalogues fill theirs, from the first moniker in
        // the test category.
        ComPtr<ICreateDevEnum> devices;
        ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                   ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IEnumMoniker> monikers;
        ASSERT_EQ(
            devices->CreateClassEnumerator(kTestCategory, monikers.ReleaseAndGetAddressOf(), 0),
            S_OK);
        IMoniker *moniker = nullptr;
        ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
        entry.SetName(u"Pages Filter");
        entry.SetMoniker(moniker);
        // g_filter is the filter the entry holds, so the pages can check that this is the object
        // they get.
        g_filter = entry.GetFilter();
        ASSERT_NE(g_filter, nullptr);
    }
    int provider = 0;
};

TEST_F(DSFilterPages, ShowsEveryPageOverTheFilterWithItsGraphNameAsCaption) {
    g_pages = {kPageA, kPageB};
    CDSFilter entry;
    Fill(entry);
    // Two registered pages are named, so the entry reports that it has property pages.
    ASSERT_TRUE(entry.HasPropertyPages());
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The graph name differs from the entry's own name, "Pages Filter", so the caption check shows
    // which name the frame takes.
    ASSERT_EQ(graph->AddFilter(g_filter, u"MJPG Encoder"), S_OK);
    // Counts taken before the frame opens; afterwards they must be the same.
    const ULONG graphRefs = RefsOf(graph.Get());
    const ULONG filterRefs = RefsOf(g_filter);

    bool hookRan = false;
    // The hook runs while the frame is open: it checks the caption and the tab count, then clicks
    // OK to close it.
    vex::ui::SetPropertyFrameHook([&](HWND frame) {
        hookRan = true;
        char16_t caption[64] = {};
        GetWindowText(frame, caption, 64);
        EXPECT_EQ(std::u16string(caption), u"MJPG Encoder");
        EXPECT_EQ(SendDlgItemMessage(frame, IDC_PROPERTY_TABS, TCM_GETITEMCOUNT, 0, 0), 2);
        SendMessage(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(entry.ShowPropertyPages(nullptr), S_OK);
    EXPECT_TRUE(hookRan);
    const std::vector<std::string> expected = {"A:SetObjects(1 filter)", "B:SetObjects(1 filter)",
                                               "A:SetObjects(0)", "B:SetObjects(0)"};
    // Every page is given the filter when the frame opens, and every page is cleared with zero
    // objects when it closes, A before B each time.
    EXPECT_EQ(g_events, expected);
    // The graph reference of the filter information and the pages' references are let go.
    EXPECT_EQ(RefsOf(graph.Get()), graphRefs);
    EXPECT_EQ(RefsOf(g_filter), filterRefs);
    // Removes the filter so the graph releases it before the test ends.
    graph->RemoveFilter(g_filter);
}

// Both failures are returned before any frame is shown, and the entry remains the only holder of
// the filter.
TEST_F(DSFilterPages, APageThatCannotBeMadeOrNoPagesAreReportedWithoutAFrame) {
    const struct {
        std::vector<CLSID> pages;
        HRESULT expected;
    } cases[] = {
        {{kNoSuchPage}, REGDB_E_CLASSNOTREG},  // the frame's first failure
        {{}, E_INVALIDARG},                    // the filter names no page
    };
    for (const auto &c : cases) {
        g_pages = c.pages;
        CDSFilter entry;
        Fill(entry);
        bool hookRan = false;
        // The hook would cancel a frame if one opened; hookRan shows that none did.
        vex::ui::SetPropertyFrameHook([&](HWND frame) {
            hookRan = true;
            SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
        });
        EXPECT_EQ(entry.ShowPropertyPages(nullptr), c.expected) << c.pages.size();
        EXPECT_FALSE(hookRan);
        // No page or frame kept a reference to the filter after the failure.
        EXPECT_EQ(RefsOf(g_filter), 1u) << "only the entry holds the filter";
    }
}

}  // namespace
}  // namespace graph_test
