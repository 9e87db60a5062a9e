/*
 * Implements an in-process class-creation runtime: per-thread initialisation counting, task memory
 * on the C heap, and object creation from creators registered in process memory or from server
 * modules named in the registry under CLSID\{guid}\InprocServer32. CoCreateInstance and
 * CoGetClassObject run inside an exception barrier, trace their result, and refuse work until at
 * least one thread has initialised. Built-in creators are looked up before the registry, so a
 * built-in class shadows a registry entry with the same GUID. Loaded modules are cached by path in
 * one mutex-guarded table and freed only when their DllCanUnloadNow returns S_OK, either on
 * request or when the last initialised thread uninitialises.
 */
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/com/runtime.h>
#include <platform/registry/registry.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Per-thread nesting depth and the apartment bit fixed by the first successful CoInitializeEx on
// that thread; a count of 0 means the thread is uninitialised.
struct ThreadState {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadState t_com;
// Number of threads whose count is above zero. Creation checks this rather than the caller's own
// state, so one initialised thread lets every thread create objects.
std::atomic<int> g_initialisedThreads{0};

// An in-process server module loaded for class creation.
struct ServerModule {
    HMODULE handle;
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow;  // may be null: such a module stays loaded
};

// Both tables share the one mutex.
struct Classes {
    std::mutex lock;
    std::map<GUID, vex::com::ClassCreator> builtin;
    std::map<std::string, ServerModule> modules;  // by file path
};

// The tables are allocated once and never deleted, so no destructor runs at exit and calls made
// while other statics are being destroyed still find them.
Classes &TheClasses() {
    static auto *classes = new Classes;
    return *classes;
}

const vex::TraceChannel kComTrace{"com"};

// Returns an empty creator when the class is unknown; callers test it for truthiness. A copy is
// returned so it can run after the lock is released, which lets a creator register classes itself
// without locking the non-recursive mutex twice.
vex::com::ClassCreator BuiltinCreator(REFCLSID clsid) {
    auto &classes = TheClasses();
    std::lock_guard guard(classes.lock);
    const auto it = classes.builtin.find(clsid);
    return it == classes.builtin.end() ? vex::com::ClassCreator{} : it->second;
}

// The class object of a built-in class: a factory calling its creator.
class BuiltinFactory final : public vex::ComObject<IClassFactory> {
public:
    explicit BuiltinFactory(vex::com::ClassCreator creator) : creator_(std::move(creator)) {}
    // The out pointer is cleared first, so a creator that fails without writing leaves null. An
    // exception from the creator becomes an HRESULT at the barrier; the tests expect
    // std::bad_alloc to give E_OUTOFMEMORY.
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return vex::ExceptionBarrier([&] { return creator_(outer, riid, object); });
    }
    // Lock counts are not tracked; the factory holds only its copy of the creator.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    vex::com::ClassCreator creator_;
};

// Expands %NAME% references from the environment (REG_EXPAND_SZ).
std::u16string ExpandEnvironment(const std::u16string &text) {
    // Walks pairs of '%': text before the opening one is copied, the name between them is looked
    // up, a known name is replaced and an unknown one is kept with its percent signs. An unpaired
    // '%' and everything after it is copied unchanged. Example: "%HOME%/x%" with HOME=/h gives
    // "/h/x%".
    std::u16string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find(u'%', pos);
        const auto close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        const std::string name = vex::Utf16ToUtf8(text.substr(open + 1, close - open - 1));
        if (const char *value = std::getenv(name.c_str()))
            out += vex::Utf8ToUtf16(value);
        else
            out += text.substr(open, close - open + 1);
        // Scanning resumes after the closing '%', so an inserted value is never expanded again.
        pos = close + 1;
    }
    return out;
}

// The server path registered for a class, or an error.
HRESULT RegisteredServer(REFCLSID clsid, std::u16string &path) {
    const std::u16string keyPath = u"CLSID\\" + vex::FormatGuid(clsid) + u"\\InprocServer32";
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    LONG status = ERROR_SUCCESS;
    {
        // The key is closed at the end of this block, before the data is decoded.
        vex::UniqueHKey key;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Put()) !=
            ERROR_SUCCESS)
            return REGDB_E_CLASSNOTREG;
        // This first query only learns the byte size and the value type; the second reads the data
        // into a buffer of that size.
        status = RegQueryValueEx(key.Get(), nullptr, nullptr, &type, nullptr, &size);
        data.resize(size);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueEx(key.Get(), nullptr, nullptr, &type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return REGDB_E_CLASSNOTREG;
    // Registry strings are UTF-16LE and size counts bytes; any stored terminator and whatever
    // follows it are cut off on the next line.
    path = vex::DecodeUtf16Le({reinterpret_cast<const char *>(data.data()), size});
    if (const auto end = path.find(u'\0'); end != std::u16string::npos) path.resize(end);
    if (type == REG_EXPAND_SZ) path = ExpandEnvironment(path);
    // An empty path, including one that expanded to nothing, counts as not registered.
    return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Checks the cache under the lock, then loads with the lock released. The insert re-checks: if
// another thread cached the same path meanwhile, this extra load is freed, so each cache entry
// holds one library reference.
HRESULT LoadServer(const std::u16string &path, ServerModule &out) {
    auto &classes = TheClasses();
    const std::string key = vex::Utf16ToUtf8(path);
    {
        std::lock_guard guard(classes.lock);
        if (auto it = classes.modules.find(key); it != classes.modules.end()) {
            out = it->second;
            return S_OK;
        }
    }
    HMODULE handle = LoadLibrary(path.c_str());
    if (handle == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(handle, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        FreeLibrary(handle);
        // A library without DllGetClassObject is released again and reported as CO_E_ERRORINDLL.
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow =
        reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(handle, "DllCanUnloadNow"));
    std::lock_guard guard(TheClasses().lock);
    auto [it, inserted] =
        classes.modules.emplace(key, ServerModule{handle, getClassObject, canUnloadNow});
    if (!inserted) FreeLibrary(handle);  // loaded meanwhile by another thread
    out = it->second;
    return S_OK;
}

// Asks each cached module whether it can unload; those answering S_OK are freed and dropped from
// the cache, so the next creation reloads them. The lock is held across the callbacks.
void FreeUnusedModules() {
    auto &classes = TheClasses();
    std::lock_guard guard(classes.lock);
    for (auto it = classes.modules.begin(); it != classes.modules.end();) {
        if (it->second.canUnloadNow != nullptr && it->second.canUnloadNow() == S_OK) {
            FreeLibrary(it->second.handle);
            it = classes.modules.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// Only the apartment-threaded bit is kept as the model, so COINIT_MULTITHREADED (0) and extra flag
// bits compare by that bit alone. A nested call with the same model returns S_FALSE and must be
// balanced by CoUninitialize; a different model fails without changing the count.
HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (t_com.model != model) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    ++g_initialisedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

// Uninitialising an uninitialised thread does nothing. Only the final uninitialise on the last
// initialised thread tries to unload modules.
void CoUninitialize() {
    if (t_com.count == 0) return;
    if (--t_com.count == 0 && --g_initialisedThreads == 0) FreeUnusedModules();
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
    // Zero bytes is raised to one, so a zero-size request gets a real block instead of the
    // implementation-defined result of malloc(0).
    return std::malloc(size == 0 ? 1 : size);
}
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
    // The same raise avoids realloc's implementation-defined behaviour for size 0.
    return std::realloc(block, size == 0 ? 1 : size);
}
void CoTaskMemFree(LPVOID block) {
    std::free(block);
}

namespace {

// Checks run in order: out pointer, process initialisation, in-process context. A built-in class
// gets a new BuiltinFactory holding a copy of its creator; Attach takes the object without adding
// a reference and the ComPtr releases it on return, leaving the caller only the reference
// QueryInterface hands out.
HRESULT GetClassObject(REFCLSID clsid, DWORD clsContext, REFIID riid, LPVOID *object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (g_initialisedThreads.load() == 0) return CO_E_NOTINITIALIZED;
    if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (auto creator = BuiltinCreator(clsid)) {
        vex::ComPtr<IClassFactory> factory;
        factory.Attach(new BuiltinFactory(std::move(creator)));
        return factory->QueryInterface(riid, object);
    }
    std::u16string path;
    HRESULT hr = RegisteredServer(clsid, path);
    if (FAILED(hr)) return hr;
    ServerModule module{};
    hr = LoadServer(path, module);
    if (FAILED(hr)) return hr;
    // The module's own class object supplies the interface; the module stays cached afterwards.
    return module.getClassObject(clsid, riid, object);
}

// Built-in creators are called directly with no factory, and for them the context is checked only
// after the lookup. Other classes get an IClassFactory through GetClassObject, released when the
// ComPtr leaves scope.
HRESULT CreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                       LPVOID *object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (g_initialisedThreads.load() == 0) return CO_E_NOTINITIALIZED;
    if (auto creator = BuiltinCreator(clsid)) {
        if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
        return creator(outer, riid, object);
    }
    vex::ComPtr<IClassFactory> factory;
    HRESULT hr =
        GetClassObject(clsid, clsContext, IClassFactory::iid, factory.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, object);
}

}  // namespace

// The server-info argument is ignored; the result is traced whether it succeeded or failed.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID *object) {
    const HRESULT hr =
        vex::ExceptionBarrier([&] { return GetClassObject(clsid, clsContext, riid, object); });
    kComTrace.Call(hr, "CoGetClassObject", clsid, riid);
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                         LPVOID *object) {
    const HRESULT hr = vex::ExceptionBarrier(
        [&] { return CreateInstance(clsid, outer, clsContext, riid, object); });
    kComTrace.Call(hr, "CoCreateInstance", clsid, riid);
    return hr;
}

void CoFreeUnusedLibraries() {
    FreeUnusedModules();
}

namespace vex::com {

// Replaces any creator already registered for the same class.
void RegisterBuiltinClass(REFCLSID clsid, ClassCreator creator) {
    auto &classes = TheClasses();
    std::lock_guard guard(classes.lock);
    classes.builtin[clsid] = std::move(creator);
}

void UnregisterBuiltinClass(REFCLSID clsid) {
    auto &classes = TheClasses();
    std::lock_guard guard(classes.lock);
    classes.builtin.erase(clsid);
}

// Uses a module the caller already loaded: no registry, no cache and no initialisation check, and
// the caller keeps ownership of the handle.
HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, IUnknown *outer, REFIID riid,
                         void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    ComPtr<IClassFactory> factory;
    const HRESULT hr =
        getClassObject(clsid, IClassFactory::iid, factory.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, object);
}

}  // namespace vex::com
