// A filter module built as a real shared library: registered with vexregsvr, found by name
// through the device enumerator, created by class id, and unloaded when its objects are gone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/cunknown.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <string>

#include "test_filter_module/test_filter_ids.h"

namespace {

using vex::ComPtr;

// Runs the VEX_REGSVR tool through the shell with all output discarded. Returns the tool's exit
// code when it exited normally, and -1 when it did not (for example, when it was killed by a
// signal).
int RunRegsvr(const std::string &args) {
    const std::string command = std::string(VEX_REGSVR) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// RTLD_NOLOAD never maps the library; it only hands back a handle when the module is already
// loaded. Closing that handle right away gives back the reference it took, so the check itself
// keeps nothing loaded.
bool ModuleLoaded() {
    void *handle = ::dlopen(VEX_TEST_FILTER_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

// Walks the legacy filter category through the system device enumerator and returns the first
// moniker whose FriendlyName equals name. An empty category (anything other than S_OK from
// CreateClassEnumerator) or no match gives an empty pointer.
ComPtr<IMoniker> FindByName(const char16_t *name) {
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, ICreateDevEnum::iid,
                     devices.ReleaseAndGetVoidAddress());
    ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory,
                                       monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
        return {};
    ComPtr<IMoniker> m;
    while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
        VARIANT v;
        VariantInit(&v);
        const bool match =
            SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && std::u16string(v.bstrVal) == name;
        // The BSTR is compared before it is cleared, and the result is kept in match, so the
        // moniker is returned only after the variant's memory is freed.
        VariantClear(&v);
        if (match) return m;
    }
    return {};
}

TEST(FilterModule, RegisteredWithTheToolFoundByNameCreatedAndUnloaded) {
    vex::testing::TempFolder folder;
    // Registration writes go to the temporary folder for the length of the test, so the shared
    // registry stays as it was.
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(RunRegsvr(std::string("-s ") + VEX_TEST_FILTER_MODULE), 0);

    ComPtr<IMoniker> moniker = FindByName(u"Vex Test Module Filter");
    ASSERT_TRUE(moniker);
    // Finding the entry reads only the registry; the module itself is mapped only when the moniker
    // is bound below.
    EXPECT_FALSE(ModuleLoaded());
    const LONG runtimeObjects = vex::media::ActiveObjectCount();
    ComPtr<IPersist> filter;
    ASSERT_EQ(
        moniker->BindToObject(nullptr, nullptr, IPersist::iid, filter.ReleaseAndGetVoidAddress()),
        S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VexTestModuleFilter);
    EXPECT_TRUE(ModuleLoaded());
    // The object counts in its module, not in the shared runtime.
    EXPECT_EQ(vex::media::ActiveObjectCount(), runtimeObjects);
    // The module is already mapped by the bind, so this returns the same module with one more
    // library reference. FreeLibrary below gives that reference back. The exports read the live
    // counts of the loaded copy.
    HMODULE module = LoadLibrary(vex::Utf8ToUtf16(VEX_TEST_FILTER_MODULE).c_str());
    auto objects = reinterpret_cast<LONG (*)()>(GetProcAddress(module, "VexTestModuleObjects"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(objects && canUnload);
    EXPECT_EQ(objects(), 1);
    // The one live object is the filter bound above, so the module reports that it cannot unload
    // yet.
    EXPECT_EQ(canUnload(), S_FALSE);

    // Aggregation asks for IUnknown only; other classes are not there.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_VexTestModuleFilter, CLSCTX_INPROC_SERVER, nullptr,
                               IClassFactory::iid, factory.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IPersist> aggregated;
    // The filter is passed as an outer object together with an IID other than IUnknown, which the
    // factory refuses.
    EXPECT_EQ(
        factory->CreateInstance(filter.Get(), IPersist::iid, aggregated.ReleaseAndGetVoidAddress()),
        E_NOINTERFACE);
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void **)>(
        GetProcAddress(module, "DllGetClassObject"));
    void *none = nullptr;
    // A class the module does not serve gives CLASS_E_CLASSNOTAVAILABLE. The module's own class
    // asked for a non-factory interface gives E_NOINTERFACE.
    EXPECT_EQ(getClassObject(CLSID_FilterMapper2, IClassFactory::iid, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(CLSID_VexTestModuleFilter, IPersist::iid, &none), E_NOINTERFACE);
    // Every reference into the module (factory, extra library reference, filter, moniker) must be
    // dropped before CoFreeUnusedLibraries. That call unloads a module only when its
    // DllCanUnloadNow answers S_OK.
    factory.Reset();
    FreeLibrary(module);

    filter.Reset();
    moniker.Reset();
    CoFreeUnusedLibraries();
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer runtime keeps modules mapped
    EXPECT_FALSE(ModuleLoaded());
#endif

    // Unregistering removes the class and its entry; a second time finds nothing to remove.
    ASSERT_EQ(RunRegsvr(std::string("-u -s ") + VEX_TEST_FILTER_MODULE), 0);
    EXPECT_FALSE(FindByName(u"Vex Test Module Filter"));
    EXPECT_EQ(CoCreateInstance(CLSID_VexTestModuleFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IPersist::iid, filter.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);
    // Unregistering again still exits with 0 even though nothing is left to remove.
    EXPECT_EQ(RunRegsvr(std::string("-u -s ") + VEX_TEST_FILTER_MODULE), 0);
    CoUninitialize();
}

}  // namespace
