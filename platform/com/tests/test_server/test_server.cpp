// A tiny in-process server: one class (a counter) and the four standard exports.
#include <platform/base/module.h>
#include <platform/com/runtime.h>
#include <platform/registry/registry.h>

#include <atomic>

#include "counter.h"

namespace {

// Counts live Counter objects; DllCanUnloadNow reads it together with g_locks.
std::atomic<long> g_objects{0};
// Counts factory references and LockServer locks together.
std::atomic<long> g_locks{0};

class Counter final : public vex::ComObject<ICounter> {
public:
    // The constructor and destructor adjust g_objects, so the module reports busy while any
    // counter exists.
    Counter() : ComObject(0) { ++g_objects; }
    ~Counter() override { --g_objects; }
    LONG Increment() override { return ++value_; }
    LONG Value() override { return value_; }

private:
    LONG value_ = 0;
};

class Factory final : public IClassFactory {
public:
    // Only IUnknown and IClassFactory are answered, and each success adds a reference, which
    // raises g_locks.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IUnknown::iid || riid == IClassFactory::iid) {
            *object = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static; its references keep the module loaded.
    ULONG AddRef() override { return static_cast<ULONG>(++g_locks); }
    // Reaching zero deletes nothing because the factory is a static object; the count only feeds
    // DllCanUnloadNow.
    ULONG Release() override { return static_cast<ULONG>(--g_locks); }
    // The output is nulled before any check, so each failure path leaves *object null.
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto *counter = new Counter;
        counter->AddRef();
        // AddRef and Release bracket the query, so the reference the query hands out decides how
        // long the counter lives.
        const HRESULT hr = counter->QueryInterface(riid, object);
        counter->Release();
        return hr;
    }
    // Locks share g_locks with factory references: two locks and one unlock leave one toward
    // unload.
    HRESULT LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

Factory g_factory;

// Builds the class key under HKEY_CLASSES_ROOT, for example CLSID\{6A1D2C33-...1002}, for both
// registration and removal.
std::u16string ClassKey() {
    return u"CLSID\\" + vex::FormatGuid(CLSID_TestCounter);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            LPVOID *object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // This module serves only the counter class; the factory then decides whether riid is
    // supported.
    if (clsid != CLSID_TestCounter) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // S_OK only when no counter exists and no lock or factory reference is held.
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The address of this function finds the module containing it, so the server registers its own
    // path.
    const std::u16string path =
        vex::ModulePathFromAddress(reinterpret_cast<const void *>(&DllRegisterServer));
    HKEY key = nullptr;
    const std::u16string keyPath = ClassKey() + u"\\InprocServer32";
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    // The default value is the module path. Its size in bytes counts the terminator: a
    // 10-character path gives (10 + 1) * 2 = 22.
    LONG status =
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                      static_cast<DWORD>((path.size() + 1) * 2));
    // sizeof includes the terminator: 5 char16_t give 10 bytes.
    static constexpr char16_t kModel[] = u"Both";
    if (status == ERROR_SUCCESS)
        status = RegSetValueEx(key, u"ThreadingModel", 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(kModel), sizeof kModel);
    // The key is closed whether or not the writes succeeded.
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    const LONG status = RegDeleteTree(HKEY_CLASSES_ROOT, ClassKey().c_str());
    // A missing key counts as success, so unregistering twice still returns S_OK.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

// For the test that a module and its host share one platform: sets the calling thread's last
// error through the platform the module was linked with.
extern "C" __attribute__((visibility("default"))) void VexTestServerSetLastError(DWORD error) {
    SetLastError(error);
}
