// A filter module for the tests: one creatable class with filter data, built and registered
// like any module.
#include <platform/media/module_server.h>
#include <platform/storage/persist.h>

#include "test_filter_ids.h"

namespace {

// A COM object that adds only IPersist to IUnknown, so that the module has a class to create and
// register.
class CTestFilter final : public CUnknown, public IPersist {
public:
    explicit CTestFilter(IUnknown *outer) : CUnknown("test filter", outer) {}

    static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr) {
        *hr = S_OK;
        return new CTestFilter(outer);
    }

    // Like AddRef and Release below, this goes through the owner: the outer object when
    // aggregated, otherwise this object's non-delegating IUnknown.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        // IPersist is the only interface added here; everything else is left to CUnknown.
        if (riid == IPersist::iid) return GetInterface(static_cast<IPersist *>(this), object);
        return CUnknown::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetClassID(CLSID *clsid) override {
        *clsid = CLSID_VexTestModuleFilter;
        return S_OK;
    }
};

// The pin types are major type kTestMajorVideo with any subtype.
const REGPINTYPES kVideoAny{&kTestMajorVideo, &GUID_NULL};
// The third field marks the output: Input is FALSE, Output is TRUE. Each pin names the other as
// the pin it connects to.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1,
     &kVideoAny},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, &kVideoAny},
};
// MERIT_DO_NOT_USE keeps the filter out of automatic connection, so only explicit use picks it.
const AMOVIESETUP_FILTER kSetup{
    &CLSID_VexTestModuleFilter, u"Vex Test Module Filter", MERIT_DO_NOT_USE, 2, kPins, GUID_NULL};

}  // namespace

// The module server creates objects from this table, and registration reads kSetup from it.
// g_cTemplates must match the number of entries.
CFactoryTemplate g_Templates[] = {
    {u"Vex Test Module Filter", &CLSID_VexTestModuleFilter, CTestFilter::CreateInstance, nullptr,
     &kSetup},
};
int g_cTemplates = 1;

extern "C" VEX_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    return vex::media::ModuleGetClassObject(clsid, riid, object);
}
extern "C" VEX_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    return vex::media::ModuleCanUnloadNow();
}
extern "C" VEX_MODULE_EXPORT HRESULT DllRegisterServer() {
    // TRUE registers every class in g_Templates, and FALSE below removes them.
    return AMovieDllRegisterServer2(TRUE);
}
extern "C" VEX_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
// For the tests: how many of this module's objects are alive.
extern "C" VEX_MODULE_EXPORT LONG VexTestModuleObjects() {
    return vex::media::ModuleObjectCount();
}
