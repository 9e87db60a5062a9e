// The module side of the module pattern; compiled into each module (platform_media_module).
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/module_server.h>
#include <platform/registry/registry.h>

#include <mutex>

namespace vex::media {
namespace {

// This module's objects and locks; every module has its own copy of these.
std::atomic<LONG> g_moduleObjects{0};
// ModuleCanUnloadNow reports that the module may unload only while both counters are zero. Each
// live ClassFactory counts as one object, and each LockServer(TRUE) not yet matched by
// LockServer(FALSE) counts as one lock.
std::atomic<LONG> g_moduleLocks{0};

// Guards the loading pass of the template init routines. The pass runs on the first class-object
// request that finds a matching template, not when the module is loaded.
std::once_flag g_initOnce;

// Calls each template's m_lpfnInit, in table order, with the loading flag and that template's
// class ID. Rows without a routine are skipped.
void RunInitRoutines(BOOL loading) {
    for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(loading, g_Templates[i].m_ClsID);
}

// A static object whose destructor runs during module teardown. It makes the unloading pass
// (FALSE) only when the loading pass has finished, so routines are never told to unload without
// having loaded.
struct UnloadRoutines {
    ~UnloadRoutines() {
        if (ran) RunInitRoutines(FALSE);
    }
    bool ran = false;
};
UnloadRoutines g_unload;

// If a routine throws, `ran` stays false and std::call_once leaves the flag unset. The next
// request then tries the loading pass again.
void InitialiseOnce() {
    std::call_once(g_initOnce, [] {
        RunInitRoutines(TRUE);
        g_unload.ran = true;
    });
}

// One factory is made per ModuleGetClassObject call and is bound to the template row that matched.
// From construction to destruction it counts in g_moduleObjects, which holds the module loaded
// while any factory is alive.
class ClassFactory final : public IClassFactory {
public:
    // refs_ starts at zero; the AddRef in ModuleGetClassObject gives the caller the first
    // reference.
    explicit ClassFactory(const CFactoryTemplate &row) : row_(row) { ++g_moduleObjects; }

    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid != IUnknown::iid && riid != IClassFactory::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    // Returns the saved count, not refs_, because after the delete the object no longer exists.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // An aggregated object may only be asked for IUnknown, so any other interface with an
        // outer object is refused before anything is built.
        if (outer != nullptr && riid != IUnknown::iid) return E_NOINTERFACE;
        return ExceptionBarrier([&]() -> HRESULT {
            HRESULT hr = S_OK;
            CUnknown *made;
            {
                ModuleCreationScope scope(g_moduleObjects);
                made = row_.CreateInstance(outer, &hr);
            }
            // A null object with a success code is reported as E_OUTOFMEMORY. An object that comes
            // back with a failure code is deleted here, so the failure leaks nothing.
            if (made == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete made;
                return hr;
            }
            // The AddRef/Release pair holds the new object across QueryInterface. On success the
            // reference that QueryInterface added is the one the caller keeps; on failure this
            // call holds none.
            made->NonDelegatingAddRef();
            hr = made->NonDelegatingQueryInterface(riid, object);
            made->NonDelegatingRelease();
            return hr;
        });
    }
    // Each LockServer(TRUE) must be balanced by LockServer(FALSE), or ModuleCanUnloadNow keeps
    // returning S_FALSE.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++g_moduleLocks;
        else
            --g_moduleLocks;
        return S_OK;
    }

private:
    ~ClassFactory() { --g_moduleObjects; }
    const CFactoryTemplate &row_;
    std::atomic<ULONG> refs_{0};
};

HRESULT Win32Result(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// The view is copied into a string so that c_str() supplies a terminator, and the byte count
// includes it. For example, u"Both" is 4 units, so (4 + 1) * 2 = 10 bytes are written.
HRESULT SetText(HKEY key, LPCWSTR name, std::u16string_view text) {
    const std::u16string terminated(text);
    return Win32Result(RegSetValueEx(key, name, 0, REG_SZ,
                                     reinterpret_cast<const BYTE *>(terminated.c_str()),
                                     static_cast<DWORD>((terminated.size() + 1) * 2)));
}

// Writes CLSID\{guid} under HKEY_CLASSES_ROOT: its default value is the name (empty when null),
// its InprocServer32 default is the module path, and its ThreadingModel is Both. Each step runs
// only if the one before succeeded, and keys made before a failure are left in place.
HRESULT RegisterClassKeys(const CFactoryTemplate &row, const std::u16string &path) {
    const std::u16string keyPath = u"CLSID\\" + FormatGuid(*row.m_ClsID);
    UniqueHKey key, server;
    HRESULT hr = Win32Result(RegCreateKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, key.Put(), nullptr));
    if (SUCCEEDED(hr)) hr = SetText(key.Get(), nullptr, row.m_Name ? row.m_Name : u"");
    if (SUCCEEDED(hr))
        hr = Win32Result(RegCreateKeyEx(key.Get(), u"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, server.Put(), nullptr));
    if (SUCCEEDED(hr)) hr = SetText(server.Get(), nullptr, path);
    if (SUCCEEDED(hr)) hr = SetText(server.Get(), u"ThreadingModel", u"Both");
    return hr;
}

// A key that is already absent counts as success, so unregistering twice is not an error.
HRESULT RemoveClassKeys(const CFactoryTemplate &row) {
    const std::u16string keyPath = u"CLSID\\" + FormatGuid(*row.m_ClsID);
    const LONG status = RegDeleteTree(HKEY_CLASSES_ROOT, keyPath.c_str());
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return S_OK;
    return Win32Result(status);
}

}  // namespace

// Only IUnknown and IClassFactory can be requested. The first template whose IsClassID matches
// wins, and the init routines run before its factory is made. The caller receives one reference to
// the factory; a class ID that matches no template gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(clsid)) continue;
        return ExceptionBarrier([&]() -> HRESULT {
            InitialiseOnce();
            auto *factory = new ClassFactory(g_Templates[i]);
            factory->AddRef();
            *object = static_cast<IClassFactory *>(factory);
            return S_OK;
        });
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleCanUnloadNow() {
    return g_moduleObjects.load() == 0 && g_moduleLocks.load() == 0 ? S_OK : S_FALSE;
}

LONG ModuleObjectCount() {
    return g_moduleObjects.load();
}

// ModulePathFromAddress is given the address of g_cTemplates. AMovieDllRegisterServer2 treats an
// empty result as ERROR_MOD_NOT_FOUND.
std::u16string ModulePath() {
    return ModulePathFromAddress(reinterpret_cast<const void *>(&g_cTemplates));
}

}  // namespace vex::media

// The filter is always unregistered first, under its category; GUID_NULL selects the legacy
// DirectShow category. "Not found" counts as success. When only unregistering, the function stops
// there; otherwise it registers a version 1 REGFILTER2 built from the setup's merit and pin array.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *filter, IFilterMapper2 *mapper,
                                   BOOL doRegister) {
    if (filter == nullptr || filter->clsID == nullptr || mapper == nullptr) return E_POINTER;
    const CLSID *category = filter->filterCategory == GUID_NULL ? &CLSID_LegacyAmFilterCategory
                                                                : &filter->filterCategory;
    HRESULT hr = mapper->UnregisterFilter(category, nullptr, *filter->clsID);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    if (FAILED(hr) || !doRegister) return hr;
    REGFILTER2 data{};
    data.dwVersion = 1;
    data.dwMerit = filter->dwMerit;
    data.cPins = filter->nPins;
    data.rgPins = filter->lpPin;
    return mapper->RegisterFilter(*filter->clsID, filter->strName, nullptr, category, nullptr,
                                  &data);
}

namespace vex::media {
namespace {

// The older mapper's calls for one filter: the entry, then its pins and their types. It knows
// only the DirectShow filter category. Unregistering first clears pins from an earlier version.
HRESULT RegisterWithOlderMapper(const AMOVIESETUP_FILTER *filter, IFilterMapper *mapper,
                                BOOL doRegister) {
    if (filter == nullptr || filter->clsID == nullptr) return E_POINTER;
    HRESULT hr = mapper->UnregisterFilter(*filter->clsID);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    if (FAILED(hr) || !doRegister) return hr;
    hr = mapper->RegisterFilter(*filter->clsID, filter->strName, filter->dwMerit);
    // Both loops stop at the first failure, and the cleanup below then removes whatever was
    // registered.
    for (UINT p = 0; p < filter->nPins && SUCCEEDED(hr); ++p) {
        const AMOVIESETUP_PIN &pin = filter->lpPin[p];
        hr = mapper->RegisterPin(
            *filter->clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
            pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL, pin.strConnectsToPin);
        for (UINT t = 0; t < pin.nMediaTypes && SUCCEEDED(hr); ++t) {
            const REGPINTYPES &type = pin.lpMediaType[t];
            hr = mapper->RegisterPinType(*filter->clsID, pin.strName,
                                         type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                         type.clsMinorType ? *type.clsMinorType : GUID_NULL);
        }
    }
    if (FAILED(hr)) mapper->UnregisterFilter(*filter->clsID);  // nothing half-registered
    return hr;
}

// Every template's filter data through the modern mapper, or, when that cannot be created,
// through the older one.
HRESULT RegisterFilterData(BOOL doRegister) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress());
    if (SUCCEEDED(hr)) {
        // Stops at the first template that fails; templates without filter setup data are skipped.
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_pAMovieSetup_Filter)
                hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, mapper.Get(),
                                                doRegister);
        return hr;
    }
    ComPtr<IFilterMapper> older;
    const HRESULT olderHr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                             IFilterMapper::iid, older.ReleaseAndGetVoidAddress());
    if (FAILED(olderHr)) return hr;  // the modern mapper's failure says more
    // hr still holds the modern mapper's creation failure and must be cleared before the loop
    // tests it.
    hr = S_OK;
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
        if (g_Templates[i].m_pAMovieSetup_Filter)
            hr = RegisterWithOlderMapper(g_Templates[i].m_pAMovieSetup_Filter, older.Get(),
                                         doRegister);
    return hr;
}

}  // namespace
}  // namespace vex::media

// Order matters. When registering, the class keys are written first and the filter data after
// them. When unregistering, the filter data is removed first, and the class keys are deleted only
// if that removal succeeded.
HRESULT AMovieDllRegisterServer2(BOOL doRegister) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        const std::u16string path = vex::media::ModulePath();
        if (path.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        HRESULT hr = S_OK;
        if (doRegister)
            for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
                hr = vex::media::RegisterClassKeys(g_Templates[i], path);
        if (FAILED(hr)) return hr;

        // CoUninitialize is called only after this call's own CoInitializeEx succeeded. If COM
        // cannot be initialized here (for example, the thread already uses another apartment
        // model), the mapper calls go ahead without it.
        const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        hr = vex::media::RegisterFilterData(doRegister);
        if (initialised) CoUninitialize();
        if (FAILED(hr) || doRegister) return hr;
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            hr = vex::media::RemoveClassKeys(g_Templates[i]);
        return hr;
    });
}
