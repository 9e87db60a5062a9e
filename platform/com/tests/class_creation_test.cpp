/*
 * Tests class creation against a temporary registry: initialisation rules, built-in classes, a
 * registered server module being loaded, used and unloaded, error results for bad registrations,
 * the exception barrier, and ComPtr reference counting. Registration runs the command named by
 * VEX_REGSVR on VEX_TEST_SERVER, and dlopen with RTLD_NOLOAD reports whether that library is
 * mapped. Each ClassCreation test gets a fresh temporary folder set as VEX_REGISTRY_DIR, so
 * registrations from one test do not carry into the next.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <new>
#include <string>

#include "counter.h"

namespace {

using vex::ComPtr;

// Output is discarded. A command that does not exit normally counts as -1, so only a real exit
// code of 0 passes the tests' checks.
int RunRegsvr(const std::string &args) {
    const std::string command = std::string(VEX_REGSVR) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sanitizers' runtime keeps modules mapped after dlclose, so unloading cannot be observed
// in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnloadObservable = false;
#else
constexpr bool kUnloadObservable = true;
#endif

bool ServerLoaded() {
    // RTLD_NOLOAD only finds a library already mapped and never loads it; the extra reference it
    // takes is dropped at once.
    void *handle = ::dlopen(VEX_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

class ClassCreation : public ::testing::Test {
protected:
    vex::testing::TempFolder folder;
    // Declared after folder, so it is constructed after the folder and destroyed before it.
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
};

// The first call must see no initialised thread anywhere in the process. The two uninitialises
// balance the two successful calls; the refused third call did not raise the count.
TEST_F(ClassCreation, NeedsAnInitialisedThread) {
    ComPtr<ICounter> counter;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
}

// Deletes itself when its count, starting at 0, drops back to 0; the creator's ComPtr supplies the
// first reference. Returning 100 tells it apart from the registered server's counter.
class Builtin final : public ICounter {
public:
    HRESULT QueryInterface(REFIID riid, void **object) override {
        // On refusal the out pointer is nulled before returning E_NOINTERFACE.
        if (riid != IUnknown::iid && riid != ICounter::iid) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<ICounter *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    LONG Increment() override { return 100; }
    LONG Value() override { return 100; }
    ULONG refs = 0;
};

TEST_F(ClassCreation, CreatesBuiltinClassesAndRefusesUnknownOnes) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    constexpr CLSID kBuiltin = vex::MakeGuid("11111111-2222-3333-4444-555555555555");
    // Rejects aggregation and hands out whichever interface was asked for; the temporary ComPtr
    // then drops its reference, leaving only the caller's.
    vex::com::RegisterBuiltinClass(kBuiltin, [](IUnknown *outer, REFIID riid, void **object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<ICounter> made(new Builtin);
        return made->QueryInterface(riid, object);
    });
    ComPtr<ICounter> counter;
    ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(counter->Value(), 100);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(counter.As(unknown), S_OK);
    ComPtr<IClassFactory> notThere;
    EXPECT_EQ(counter.As(notThere), E_NOINTERFACE);
    vex::com::UnregisterBuiltinClass(kBuiltin);

    // With the creator gone and no registry entry for this GUID, even CLSCTX_ALL reports the class
    // as not registered.
    EXPECT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST_F(ClassCreation, ClassObjectsOfBuiltinAndRegisteredClasses) {
    constexpr CLSID kBuiltin = vex::MakeGuid("11111111-2222-3333-4444-555555555556");
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(kBuiltin, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                               factory.ReleaseAndGetVoidAddress()),
              CO_E_NOTINITIALIZED);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    vex::com::RegisterBuiltinClass(kBuiltin, [](IUnknown *, REFIID riid, void **object) {
        ComPtr<ICounter> made(new Builtin);
        return made->QueryInterface(riid, object);
    });
    ASSERT_EQ(RunRegsvr(std::string("-s ") + VEX_TEST_SERVER), 0);

    // Built-in and registry classes must behave alike through their class objects.
    for (const CLSID &clsid : {kBuiltin, CLSID_TestCounter}) {
        SCOPED_TRACE(vex::GuidText(clsid));
        ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                                   factory.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<ICounter> counter;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, ICounter::iid, counter.ReleaseAndGetVoidAddress()),
            S_OK);
        EXPECT_GT(counter->Increment(), 0);
        // Only in-process contexts are served, so a local-server request fails even for a known
        // class.
        EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IClassFactory::iid,
                                   factory.ReleaseAndGetVoidAddress()),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(
            CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, nullptr),
            E_POINTER);
    }
    factory.Reset();
    vex::com::UnregisterBuiltinClass(kBuiltin);
    EXPECT_EQ(CoGetClassObject(kBuiltin, CLSCTX_ALL, nullptr, IClassFactory::iid,
                               factory.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(RunRegsvr(std::string("-u -s ") + VEX_TEST_SERVER), 0);
    CoUninitialize();
}

// A creator throwing std::bad_alloc gives E_OUTOFMEMORY both through CoCreateInstance, which calls
// the creator directly, and through the factory's CreateInstance, which has its own barrier.
TEST_F(ClassCreation, AThrowingCreatorIsStoppedAtTheBarrier) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    constexpr CLSID kThrows = vex::MakeGuid("11111111-2222-3333-4444-555555555557");
    vex::com::RegisterBuiltinClass(
        kThrows, [](IUnknown *, REFIID, void **) -> HRESULT { throw std::bad_alloc(); });
    ComPtr<ICounter> counter;
    EXPECT_EQ(CoCreateInstance(kThrows, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              E_OUTOFMEMORY);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kThrows, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, ICounter::iid, counter.ReleaseAndGetVoidAddress()),
              E_OUTOFMEMORY);
    vex::com::UnregisterBuiltinClass(kThrows);
    CoUninitialize();
}

// A last-error value set inside the module is read back by the host, so the two share one runtime
// instance.
TEST(SharedPlatform, AModuleAndItsHostShareOneRuntime) {
    // The platform is shared libraries: state the module changes is the host's state too.
    HMODULE module = LoadLibrary(vex::Utf8ToUtf16(VEX_TEST_SERVER).c_str());
    ASSERT_NE(module, nullptr);
    auto setLastError =
        reinterpret_cast<void (*)(DWORD)>(GetProcAddress(module, "VexTestServerSetLastError"));
    ASSERT_NE(setLastError, nullptr);
    SetLastError(0);
    setLastError(4711);
    EXPECT_EQ(GetLastError(), 4711u);
    FreeLibrary(module);
}

// Counts the references a ComPtr takes and gives back.
struct Counted final : ICounter {
    HRESULT QueryInterface(REFIID, void **object) override {
        return *object = nullptr, E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    LONG Increment() override { return 0; }
    LONG Value() override { return 0; }
    ULONG refs = 1;  // the test's own reference
};

TEST(ComPtrReferences, AttachDetachCopyMoveAndCopyTo) {
    Counted object;
    {
        ComPtr<ICounter> a(&object);  // takes a reference
        EXPECT_EQ(object.refs, 2u);
        ComPtr<ICounter> b = a;  // copy: one more
        EXPECT_EQ(object.refs, 3u);
        ComPtr<ICounter> c = std::move(b);  // move: none
        EXPECT_EQ(object.refs, 3u);
        EXPECT_FALSE(b);
        c = a;  // self-family assignment keeps the count right
        EXPECT_EQ(object.refs, 3u);
        ICounter *out = nullptr;
        EXPECT_EQ(a.CopyTo(&out), S_OK);
        EXPECT_EQ(object.refs, 4u);
        out->Release();
        EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);
        ICounter *raw = c.Detach();  // gives up its reference without releasing
        EXPECT_FALSE(c);
        EXPECT_EQ(object.refs, 3u);
        ComPtr<ICounter> d;
        d.Attach(raw);  // takes over that reference without adding one
        EXPECT_EQ(object.refs, 3u);
        d.Attach(nullptr);  // releases what it held
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
    ComPtr<ICounter> empty;
    ComPtr<IUnknown> other;
    // As on an empty ComPtr returns E_POINTER instead of querying.
    EXPECT_EQ(empty.As(other), E_POINTER);
}

TEST_F(ClassCreation, RegisteredServerModuleIsLoadedCreatedAndUnloaded) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(RunRegsvr(std::string("-s ") + VEX_TEST_SERVER), 0);

    HKEY key = nullptr;
    const std::u16string path =
        u"CLSID\\" + vex::FormatGuid(CLSID_TestCounter) + u"\\InprocServer32";
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // The server is not mapped before the first creation, so modules load only when first needed.
    EXPECT_FALSE(ServerLoaded());
    ComPtr<ICounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              S_OK);
    // The counts 1 and 2 here, then 1 again for the second object, show that each object keeps its
    // own count.
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);
    EXPECT_TRUE(ServerLoaded());
    // Asking for an interface the server's class lacks gives E_NOINTERFACE.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IClassFactory::iid,
                               counter.ReleaseAndGetVoidAddress()) == E_NOINTERFACE,
              true);

    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              S_OK);
    CoFreeUnusedLibraries();  // an object is alive: the module stays
    EXPECT_TRUE(ServerLoaded());
    EXPECT_EQ(counter->Increment(), 1);
    counter.Reset();
    // With no object alive the module is expected to answer S_OK to DllCanUnloadNow and be
    // unmapped, which only builds without the address sanitizer can observe.
    CoFreeUnusedLibraries();
    if (kUnloadObservable) {
        EXPECT_FALSE(ServerLoaded());
    }

    ASSERT_EQ(RunRegsvr(std::string("-u -s ") + VEX_TEST_SERVER), 0);
    // After unregistering, the registry lookup fails before any cached module would be used.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST_F(ClassCreation, MissingServerFileAndBadModulesGiveErrors) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::u16string path =
        u"CLSID\\" + vex::FormatGuid(CLSID_TestCounter) + u"\\InprocServer32";
    HKEY key = nullptr;
    // The value is written by hand; its byte size includes the UTF-16 terminator.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string missing = vex::Utf8ToUtf16((folder / "gone.so").string());
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(missing.c_str()),
                  static_cast<DWORD>((missing.size() + 1) * 2));
    ComPtr<ICounter> counter;
    // A missing file reaches the caller as ERROR_MOD_NOT_FOUND wrapped by HRESULT_FROM_WIN32.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    // A loadable library without DllGetClassObject.
    const std::u16string libm = u"libm.so.6";
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(libm.c_str()),
                  static_cast<DWORD>((libm.size() + 1) * 2));
    // libm.so.6 loads but has no DllGetClassObject, so it is freed again and reported as
    // CO_E_ERRORINDLL.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                               counter.ReleaseAndGetVoidAddress()),
              CO_E_ERRORINDLL);
    RegCloseKey(key);
    CoUninitialize();

    // The registration command also fails when the file does not exist.
    EXPECT_NE(RunRegsvr((folder / "gone.so").string()), 0);
    EXPECT_NE(RunRegsvr("-u libm.so.6"), 0);  // no such export
}

}  // namespace
