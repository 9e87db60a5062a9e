// The component runtime: initialisation per thread, task memory, and class creation for
// built-in classes and for in-process servers registered in HKEY_CLASSES_ROOT.
#pragma once

#include <platform/com/unknown.h>

#include <functional>

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Counts per thread: the first call gives S_OK, later ones S_FALSE, a call with the other
// threading model RPC_E_CHANGED_MODE. Objects are called directly from any thread; there is no
// marshalling between apartments.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
// The last call of a thread ends its initialisation; when the last thread of the process ends
// its own, modules that agree to be unloaded are unloaded.
void CoUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

// Creates an object of a class: a built-in class first, else the in-process server named by
// the default value of HKCR\CLSID\{clsid}\InprocServer32 (REG_SZ or REG_EXPAND_SZ). Needs some
// thread of the process to be initialised (else CO_E_NOTINITIALIZED). Unknown classes give
// REGDB_E_CLASSNOTREG; a server file that cannot be found gives the Win32 error
// ERROR_MOD_NOT_FOUND as an HRESULT; a module without DllGetClassObject CO_E_ERRORINDLL.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                         LPVOID *object);
// The class object (normally IClassFactory) of a built-in or registered class, with the errors of
// CoCreateInstance.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid,
                         LPVOID *object);

// Unloads the in-process server modules whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The exports of an in-process server module.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID *);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

namespace vex::com {

// Creates an object of a built-in class: (outer, interface id, out pointer) -> HRESULT.
using ClassCreator = std::function<HRESULT(IUnknown *, REFIID, void **)>;

// Makes a class of the platform itself creatable by CoCreateInstance (replacing an earlier
// registration of the same class).
void RegisterBuiltinClass(REFCLSID clsid, ClassCreator creator);
void UnregisterBuiltinClass(REFCLSID clsid);

// Creates an object through the class factory of a module the caller has loaded, without the
// registry (tools and tests that use a module they have not registered). CO_E_ERRORINDLL for a
// module without DllGetClassObject.
HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, IUnknown *outer, REFIID riid,
                         void **object);

}  // namespace vex::com
