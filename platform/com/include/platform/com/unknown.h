// IUnknown, the class factory, and ComPtr, the reference-counting smart pointer.
#pragma once

#include <platform/base/hresult.h>
#include <platform/com/guid.h>

#include <atomic>
#include <utility>

// Every interface names its identifier as a static member `iid`.
struct IUnknown {
    static constexpr IID iid = vex::MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown *;
inline constexpr IID IID_IUnknown = IUnknown::iid;

struct IClassFactory : IUnknown {
    static constexpr IID iid = vex::MakeGuid("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

namespace vex {

// Holds one reference to an interface and releases it when it lets go.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    ComPtr(T *p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr &other) : ComPtr(other.p_) {}
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr &operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T *Get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases the current pointer and gives the address to receive a new one (an out
    // parameter that already carries its reference).
    T **ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    // The address for an out parameter of type void** (QueryInterface, CoCreateInstance).
    void **ReleaseAndGetVoidAddress() {
        return reinterpret_cast<void **>(ReleaseAndGetAddressOf());
    }

    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    // Takes ownership of a reference the caller already holds.
    void Attach(T *p) {
        Reset();
        p_ = p;
    }
    // Gives up ownership without releasing.
    T *Detach() { return std::exchange(p_, nullptr); }

    // QueryInterface for another interface.
    template <class U>
    HRESULT As(ComPtr<U> &other) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(U::iid, other.ReleaseAndGetVoidAddress());
    }

    // Hands out a new reference.
    HRESULT CopyTo(T **out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

private:
    T *p_ = nullptr;
};

// A heap object implementing `Interface` (and the interfaces it derives from,
// named in `Bases`): QueryInterface answers IUnknown, the interface and each
// base; the object deletes itself when the last reference goes. It starts
// with `initial` references.
template <class Interface, class... Bases>
class ComObject : public Interface {
public:
    explicit ComObject(ULONG initial = 1) : refs_(initial) {}
    virtual ~ComObject() = default;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IUnknown::iid || riid == Interface::iid || ((riid == Bases::iid) || ...)) {
            *object = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_;
};

}  // namespace vex
