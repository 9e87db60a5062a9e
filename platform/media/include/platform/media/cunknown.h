// CUnknown: the aggregation-capable object base of filters, pins and the graph.
//
// An object has a non-delegating IUnknown (its own identity and reference count) and, for its
// interfaces, a delegating one that forwards to the owner: the outer object when aggregated,
// else the object's own non-delegating side. A class derived from CUnknown and from
// interfaces answers IUnknown's three methods by forwarding to GetOwner():
//
//   class CMyFilter : public CBaseFilter, public IMyInterface {
//       HRESULT QueryInterface(REFIID riid, void **p) override { return
//       GetOwner()->QueryInterface(riid, p); } ULONG AddRef() override { return
//       GetOwner()->AddRef(); } ULONG Release() override { return GetOwner()->Release(); } HRESULT
//       NonDelegatingQueryInterface(REFIID riid, void **p) override {
//           if (riid == IMyInterface::iid) return GetInterface(static_cast<IMyInterface *>(this),
//           p); return CBaseFilter::NonDelegatingQueryInterface(riid, p);
//       }
//   };
//
// The base classes below (CBaseFilter, CBasePin, ...) already do this for the interfaces they
// implement.
//
// Every live CUnknown counts in the object count of the module whose code made it, which that
// module's DllCanUnloadNow reads. The runtime is one shared library for the whole process, so
// the count cannot simply be a variable of the runtime: a module's class factory names its own
// counter for the objects it creates (vex::media::ModuleCreationScope), and an object made
// outside any factory counts in the runtime's own counter (vex::media::ActiveObjectCount).
#pragma once

#include <platform/base/exception_barrier.h>
#include <platform/com/unknown.h>

#include <atomic>

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // `outer` is the controlling unknown when aggregated, else null. `name` is for traces.
    CUnknown(const char *name, IUnknown *outer);
    CUnknown(const CUnknown &) = delete;
    CUnknown &operator=(const CUnknown &) = delete;
    virtual ~CUnknown();

    // Answers IUnknown with the non-delegating side; derived classes add their interfaces and
    // call this for the rest.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    ULONG NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero (the count is first raised so that a
    // destructor that AddRefs and Releases itself does not delete twice).
    ULONG NonDelegatingRelease() override;

    // The unknown that interface calls delegate to.
    IUnknown *GetOwner() const { return owner_; }
    const char *Name() const { return name_; }

protected:
    // Hands out `itf` with a reference (through the owner) for QueryInterface.
    static HRESULT GetInterface(IUnknown *itf, void **object);
    LONG RefCount() const { return refs_.load(); }

private:
    // Presents the non-delegating side as an IUnknown, so that GetOwner() of an object that is
    // not aggregated reaches it.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown *self) : self_(self) {}
        HRESULT QueryInterface(REFIID riid, void **object) override {
            return self_->NonDelegatingQueryInterface(riid, object);
        }
        ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
        ULONG Release() override { return self_->NonDelegatingRelease(); }

    private:
        CUnknown *self_;
    };

    const char *name_;
    Inner inner_;
    IUnknown *owner_;
    std::atomic<LONG> refs_{0};
    std::atomic<LONG> *objects_;  // the counter this object counts in
};

namespace vex::media {

// Hands out interface `riid` of a new object made by `make()` (a CUnknown-derived object with no
// reference yet), the way every creation function of the runtime does: null `object` is
// E_POINTER, aggregation asking for anything but IUnknown is CLASS_E_NOAGGREGATION, and the
// object goes again when the interface is refused. Exceptions stop here.
template <class Make>
HRESULT HandOutNewObject(IUnknown *outer, REFIID riid, void **object, Make &&make) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    return ExceptionBarrier([&] {
        CUnknown *made = make();
        made->NonDelegatingAddRef();
        const HRESULT hr = made->NonDelegatingQueryInterface(riid, object);
        made->NonDelegatingRelease();
        return hr;
    });
}

// While one lives on a thread, the CUnknown objects made on that thread count in `objects`
// (the module's own counter) instead of the runtime's. Class factories of modules hold one
// around each creation; scopes nest.
class ModuleCreationScope {
public:
    explicit ModuleCreationScope(std::atomic<LONG> &objects);
    ~ModuleCreationScope();
    ModuleCreationScope(const ModuleCreationScope &) = delete;
    ModuleCreationScope &operator=(const ModuleCreationScope &) = delete;

private:
    std::atomic<LONG> *previous_;
};

// Objects derived from CUnknown alive that were made outside any module's creation scope.
LONG ActiveObjectCount();
// Server locks (IClassFactory::LockServer) of this module.
void LockModule(bool lock);
// S_OK when no objects are alive and no locks are held, else S_FALSE.
HRESULT CanUnloadModule();
}  // namespace vex::media
