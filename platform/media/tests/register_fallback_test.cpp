// Module registration through the older filter mapper when the modern one cannot be created,
// and what unregistering a category's last filter leaves behind.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/testing/temp_folder.h>

#include <algorithm>
#include <string>

#include "test_filter_module/test_filter_ids.h"

namespace {

using vex::ComPtr;

// Makes CLSID_FilterMapper2 impossible to create for the test's lifetime, then gives it back.
class ModernMapperGone {
public:
    // Keeps the class factory currently serving the modern mapper, then unregisters the class so
    // creating it fails. The destructor registers a class that forwards creation to the kept
    // factory. The lambda captures its own ComPtr copy, which keeps the factory alive after this
    // object is gone.
    ModernMapperGone() {
        CoGetClassObject(CLSID_FilterMapper2, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                         factory_.ReleaseAndGetVoidAddress());
        vex::com::UnregisterBuiltinClass(CLSID_FilterMapper2);
    }
    ~ModernMapperGone() {
        ComPtr<IClassFactory> factory = factory_;
        vex::com::RegisterBuiltinClass(CLSID_FilterMapper2,
                                       [factory](IUnknown *outer, REFIID riid, void **object) {
                                           return factory->CreateInstance(outer, riid, object);
                                       });
    }

private:
    ComPtr<IClassFactory> factory_;
};

// Asks MatchingFilters for filters with these arguments and keeps only the entries whose class is
// the test module's filter.
std::vector<vex::media::RegisteredFilter> TestModuleEntries() {
    std::vector<vex::media::RegisteredFilter> found;
    for (auto &f : vex::media::MatchingFilters(0, false, {}, false, false, {}))
        if (f.clsid == CLSID_VexTestModuleFilter) found.push_back(std::move(f));
    return found;
}

TEST(ModuleRegistration, FallsBackToTheOlderMapperWhenTheModernOneIsMissing) {
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The module is loaded directly and its registration exports are called, rather than going
    // through the tool, so the calls run inside the scope where the modern mapper is gone.
    HMODULE module = LoadLibrary(vex::Utf8ToUtf16(VEX_TEST_FILTER_MODULE).c_str());
    ASSERT_TRUE(module);
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unregisterServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(registerServer && unregisterServer);
    {
        ModernMapperGone gone;
        ComPtr<IFilterMapper2> none;
        // Confirms the modern mapper really cannot be created, so any registration that follows
        // must take the older path.
        ASSERT_TRUE(FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                            IFilterMapper2::iid, none.ReleaseAndGetVoidAddress())));
        ASSERT_EQ(registerServer(), S_OK);
        const auto entries = TestModuleEntries();
        ASSERT_EQ(entries.size(), 1u);
        const auto &entry = entries[0];
        EXPECT_EQ(entry.category, CLSID_LegacyAmFilterCategory);
        EXPECT_EQ(entry.friendlyName, u"Vex Test Module Filter");
        // The entry keeps the module's merit and its two pins: an input, and an output that
        // connects to "Input". Each pin has one type of the test video major type.
        EXPECT_EQ(entry.data.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
        // The pins and their types, written call by call.
        ASSERT_EQ(entry.data.pins.size(), 2u);
        EXPECT_EQ(entry.data.pins[0].name, u"Input");
        EXPECT_EQ(entry.data.pins[0].flags & REG_PINFLAG_B_OUTPUT, 0u);
        EXPECT_EQ(entry.data.pins[1].name, u"Output");
        EXPECT_NE(entry.data.pins[1].flags & REG_PINFLAG_B_OUTPUT, 0u);
        EXPECT_EQ(entry.data.pins[1].connectsToPin, u"Input");
        for (const auto &pin : entry.data.pins) {
            ASSERT_EQ(pin.types.size(), 1u);
            EXPECT_EQ(pin.types[0].first, kTestMajorVideo);
        }
        // Registering again replaces the pins rather than adding to them.
        ASSERT_EQ(registerServer(), S_OK);
        ASSERT_EQ(TestModuleEntries().size(), 1u);
        EXPECT_EQ(TestModuleEntries()[0].data.pins.size(), 2u);

        // Unregistering through the older path removes the entry entirely.
        ASSERT_EQ(unregisterServer(), S_OK);
        EXPECT_TRUE(TestModuleEntries().empty());
    }
    // The mapper class was given back when gone left its scope, before the module is freed.
    FreeLibrary(module);
    CoUninitialize();
}

// Unregistering a category's last filter keeps the category: it is still listed among the
// categories, and enumerating it answers S_FALSE (empty), as before it had filters.
TEST(FilterMapper, TheLastFilterOfACategoryGoesTheCategoryStays) {
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    constexpr CLSID kCategory = vex::MakeGuid("9A4C2E71-5D38-4B06-8F1E-C7A2B05D3E84");
    constexpr CLSID kFilter = vex::MakeGuid("2F6B8D13-A94E-4C27-B5D0-1E3F7A9C6B58");
    {
        ComPtr<IFilterMapper2> mapper;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(mapper->CreateCategory(kCategory, MERIT_NORMAL, u"Test Category"), S_OK);
        REGFILTER2 data{};
        data.dwVersion = 1;
        data.dwMerit = MERIT_NORMAL;
        ASSERT_EQ(
            mapper->RegisterFilter(kFilter, u"Only Filter", nullptr, &kCategory, nullptr, &data),
            S_OK);
        ASSERT_EQ(mapper->UnregisterFilter(&kCategory, nullptr, kFilter), S_OK);
        EXPECT_EQ(mapper->UnregisterFilter(&kCategory, nullptr, kFilter),
                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    // S_FALSE here means the category exists but has no filters, so no enumerator is handed back.
    EXPECT_EQ(devices->CreateClassEnumerator(kCategory, monikers.ReleaseAndGetAddressOf(), 0),
              S_FALSE);
    // Enumerating the list of categories must still find the category's friendly name after its
    // only filter was removed.
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_ActiveMovieCategories,
                                             monikers.ReleaseAndGetAddressOf(), 0),
              S_OK);
    bool listed = false;
    ComPtr<IMoniker> m;
    while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) &&
            std::u16string(v.bstrVal) == u"Test Category")
            listed = true;
        VariantClear(&v);
    }
    EXPECT_TRUE(listed);
    // Every COM reference is released before CoUninitialize.
    devices.Reset();
    monikers.Reset();
    m.Reset();
    CoUninitialize();
}

}  // namespace
