/*
 * Gives objects a reference count, an inner IUnknown for aggregation and a live-object tally. Each
 * object counts itself in the counter that a ModuleCreationScope on the constructing thread names,
 * or else in the global one. CanUnloadModule looks only at the global count and the lock count.
 */
#include <platform/media/cunknown.h>

namespace {
std::atomic<LONG> gObjects{0};
std::atomic<LONG> gLocks{0};
thread_local std::atomic<LONG> *t_creatingModule = nullptr;
}  // namespace

CUnknown::CUnknown(const char *name, IUnknown *outer)
    : name_(name ? name : "object"),
      inner_(this),
      owner_(outer ? outer : &inner_),
      objects_(t_creatingModule ? t_creatingModule : &gObjects) {
    ++*objects_;
}

CUnknown::~CUnknown() {
    --*objects_;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    if (riid == IUnknown::iid) {
        *object = &inner_;
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(++refs_);
}

ULONG CUnknown::NonDelegatingRelease() {
    const LONG left = --refs_;
    if (left == 0) {
        refs_ = 1;  // guards against a second delete from inside the destructor
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

HRESULT CUnknown::GetInterface(IUnknown *itf, void **object) {
    if (!object) return E_POINTER;
    *object = itf;
    itf->AddRef();
    return S_OK;
}

namespace vex::media {
// Saves the previous target so that nested scopes restore it on exit.
ModuleCreationScope::ModuleCreationScope(std::atomic<LONG> &objects) : previous_(t_creatingModule) {
    t_creatingModule = &objects;
}
ModuleCreationScope::~ModuleCreationScope() {
    t_creatingModule = previous_;
}
LONG ActiveObjectCount() {
    return gObjects.load();
}
void LockModule(bool lock) {
    if (lock)
        ++gLocks;
    else
        --gLocks;
}
HRESULT CanUnloadModule() {
    return gObjects.load() == 0 && gLocks.load() == 0 ? S_OK : S_FALSE;
}
}  // namespace vex::media
