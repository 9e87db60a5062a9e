// CDSFilter: a catalogue entry over a device moniker.
#include <app/graph/ds_filter.h>

#include "graph_test_support.h"

namespace graph_test {
namespace {

// Leaves the count unchanged: AddRef raises it by one and Release reports the count after dropping
// it again, which is the count before the call.
ULONG RefsOf(IUnknown *object) {
    object->AddRef();
    return object->Release();
}

class DSFilter : public GraphTest {
protected:
    // The moniker of the first entry of a category with that friendly name.
    ComPtr<IMoniker> MonikerOf(REFCLSID category, const std::u16string &name) {
        // Each call creates its own enumerator, so monikers are looked up afresh every time.
        ComPtr<ICreateDevEnum> devices;
        EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                   ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IEnumMoniker> e;
        // Any result other than S_OK leaves the test with an empty pointer, which the caller's
        // ASSERT_TRUE catches.
        if (devices->CreateClassEnumerator(category, e.ReleaseAndGetAddressOf(), 0) != S_OK)
            return {};
        ComPtr<IMoniker> m;
        // ReleaseAndGetAddressOf drops the previous moniker before each Next, so only a matching
        // one survives the loop.
        while (e->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
            VARIANT v;
            VariantInit(&v);
            // The name is compared before VariantClear frees the BSTR, and the clear runs whether
            // or not the read succeeded.
            const bool match = SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) &&
                               v.vt == VT_BSTR && name == v.bstrVal;
            VariantClear(&v);
            if (match) return m;
        }
        return {};
    }
};

TEST_F(DSFilter, BindsItsFilterOnceAndReleasesWhatItHolds) {
    ComPtr<IMoniker> moniker = MonikerOf(CLSID_VideoInputDeviceCategory, u"Vexmora Capture 0");
    ASSERT_TRUE(moniker);
    // The baseline counts only the test's own reference, so the entry must add exactly one while
    // it lives and drop it when destroyed.
    const ULONG before = RefsOf(moniker.Get());
    IBaseFilter *bound = nullptr;
    {
        CDSFilter entry;
        EXPECT_EQ(entry.GetClsid(), GUID{});
        EXPECT_EQ(entry.GetFilter(), nullptr);  // no moniker yet
        entry.SetName(u"Vexmora Capture 0");
        moniker->AddRef();
        entry.SetMoniker(moniker.Get());  // takes that reference
        EXPECT_EQ(RefsOf(moniker.Get()), before + 1);
        entry.SetClsid(vex::card::CLSID_VexmoraCapture);
        EXPECT_EQ(entry.GetClsid(), vex::card::CLSID_VexmoraCapture);
        EXPECT_EQ(entry.GetName(), u"Vexmora Capture 0");

        // The first GetFilter binds the filter through the moniker; the second call must return
        // the same pointer.
        bound = entry.GetFilter();
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(entry.GetFilter(), bound);  // kept, not bound again
        // This extra reference keeps the filter alive after the entry is gone, so the final
        // Release reaching 0 shows the entry released its own.
        bound->AddRef();
        EXPECT_FALSE(entry.HasPropertyPages());
        EXPECT_EQ(entry.ShowPropertyPages(nullptr), E_NOINTERFACE);
    }
    EXPECT_EQ(RefsOf(moniker.Get()), before);
    EXPECT_EQ(bound->Release(), 0u);  // the entry let go of its reference
}

}  // namespace
}  // namespace graph_test
