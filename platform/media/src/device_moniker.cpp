/*
 * Implements the device enumerator's moniker for one entry of a category, either registered under
 * the category or given by a device provider. The display name, built from prefix, category and
 * instance, is the whole persistent state: Save writes it, Load parses it back, and IsEqual and
 * Hash compare it without case. BindToObject creates the filter from the registered CLSID or the
 * provider's entry. BindToStorage returns a property bag over the registry key or the provider's
 * entry. A provider moniker caches its entry, and one loaded from a stream looks it up again on
 * first use.
 */
#include "device_moniker.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>

#include <cstring>

#include "device_providers.h"
#include "filter_registry.h"
#include "property_bags.h"

namespace vex::media::detail {
namespace {

constexpr std::u16string_view kSoftware = u"@device:sw:";
constexpr std::u16string_view kDevice = u"@device:pnp:";
// LoadFrom takes exactly this many characters after the prefix as the category GUID and expects a
// backslash right after them.
constexpr std::size_t kGuidLength = 38;

class DeviceMoniker final : public ComObject<IMoniker, IPersistStream, IPersist> {
public:
    // An entry registered in the category.
    DeviceMoniker(REFCLSID category, std::u16string instance)
        : category_(category), instance_(std::move(instance)) {}
    // A provider's device.
    DeviceMoniker(REFCLSID category, DeviceEntry device)
        : category_(category), instance_(device.instance), provided_(true) {
        // instance_ was copied from device in the initializer list, before this move empties it.
        device_.emplace(std::move(device));
    }

    // IPersist / IPersistStream: the display name is the whole state.
    HRESULT GetClassID(CLSID *clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = CLSID_CDeviceMoniker;
        return S_OK;
    }
    // State only changes through Load, so there is nothing unsaved to report.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream *stream) override {
        if (stream == nullptr) return E_POINTER;
        return ExceptionBarrier([&] { return LoadFrom(*stream); });
    }
    HRESULT Save(IStream *stream, BOOL) override {
        if (stream == nullptr) return E_POINTER;
        return ExceptionBarrier([&] {
            const std::u16string name = DisplayName();
            const auto length = static_cast<DWORD>(name.size());
            HRESULT hr = stream->Write(&length, sizeof length, nullptr);
            if (SUCCEEDED(hr))
                hr = stream->Write(name.data(), static_cast<ULONG>(name.size() * 2), nullptr);
            return hr;
        });
    }
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override {
        if (size == nullptr) return E_POINTER;
        size->QuadPart = 4 + DisplayName().size() * 2;
        return S_OK;
    }

    HRESULT BindToObject(IBindCtx *, IMoniker *, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return ExceptionBarrier([&] { return Bind(riid, object); });
    }
    HRESULT BindToStorage(IBindCtx *, IMoniker *, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Only the property bag or IUnknown is offered as storage.
        if (riid != IPropertyBag::iid && riid != IUnknown::iid) return E_NOINTERFACE;
        return ExceptionBarrier([&]() -> HRESULT {
            ComPtr<IPropertyBag> bag;
            if (provided_) {
                // A provider entry that no longer exists has no bag.
                if (!Resolve()) return MK_E_NOOBJECT;
                bag.Attach(NewDevicePropertyBag(*device_));
            } else {
                bag.Attach(NewRegistryPropertyBag(InstanceKeyPath(category_, instance_)));
            }
            return bag->QueryInterface(riid, object);
        });
    }
    HRESULT Reduce(IBindCtx *, DWORD, IMoniker **toLeft, IMoniker **reduced) override {
        if (reduced == nullptr) return E_POINTER;
        if (toLeft) *toLeft = nullptr;
        *reduced = this;
        AddRef();
        // The moniker can't be reduced further, so it hands back itself with a new reference.
        return MK_S_REDUCED_TO_SELF;
    }
    HRESULT ComposeWith(IMoniker *, BOOL, IMoniker **composite) override {
        if (composite) *composite = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Enum(BOOL, IEnumMoniker **enumerator) override {
        if (enumerator == nullptr) return E_POINTER;
        *enumerator = nullptr;
        // A simple moniker has no parts, so the call succeeds with a null enumerator.
        return S_OK;
    }
    HRESULT IsEqual(IMoniker *other) override {
        if (other == nullptr) return S_FALSE;
        LPOLESTR name = nullptr;
        if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || name == nullptr)
            return S_FALSE;
        // Any moniker whose display name matches ignoring case counts as equal, whatever its
        // class. The name it returned is freed with CoTaskMemFree.
        const bool same = EqualsNoCase(WideView(name), DisplayName());
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD *hash) override {
        if (hash == nullptr) return E_POINTER;
        DWORD h = 2166136261u;
        // Hashes the case-folded name with an xor and a multiply per unit, so names that IsEqual
        // treats as equal hash alike.
        for (char16_t c : FoldCase(DisplayName())) h = (h ^ c) * 16777619u;
        *hash = h;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx *, IMoniker *, IMoniker *) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx *, IMoniker *, FILETIME *) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker **inverse) override {
        if (inverse) *inverse = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CommonPrefixWith(IMoniker *, IMoniker **prefix) override {
        if (prefix) *prefix = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RelativePathTo(IMoniker *, IMoniker **relative) override {
        if (relative) *relative = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx *, IMoniker *, LPOLESTR *name) override {
        if (name == nullptr) return E_POINTER;
        const std::u16string text = DisplayName();
        // Allocated with CoTaskMemAlloc, terminator included, so the caller frees it with
        // CoTaskMemFree.
        auto *copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        *name = copy;
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx *, IMoniker *, LPOLESTR, ULONG *eaten,
                             IMoniker **out) override {
        if (eaten) *eaten = 0;
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD *kind) override {
        if (kind == nullptr) return E_POINTER;
        *kind = 0;  // MKSYS_NONE
        return S_FALSE;
    }

private:
    std::u16string DisplayName() const {
        // A registered entry "abc" gives "@device:sw:" + the formatted category + "\abc"; provider
        // entries use the pnp prefix instead.
        return std::u16string(provided_ ? kDevice : kSoftware) + FormatGuid(category_) + u"\\" +
               instance_;
    }

    // A provider's device as it is now (the moniker may have been loaded from a stream).
    bool Resolve() {
        if (device_) return true;
        // Takes the first device that the category's providers give now whose instance matches,
        // and keeps it for later binds.
        for (auto &device : ProvidedDevices(category_))
            if (device.instance == instance_) {
                device_ = std::move(device);
                return true;
            }
        return false;
    }

    HRESULT Bind(REFIID riid, void **object) {
        if (provided_) {
            if (!Resolve()) return MK_E_NOOBJECT;
            // The provider's create callback, when set, is used instead of its CLSID.
            if (device_->create) return device_->create(riid, object);
            return CoCreateInstance(device_->clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
        }
        // Registered entries are read again on each bind.
        const auto entry = ReadInstance(category_, instance_);
        if (!entry) return MK_E_NOOBJECT;
        return CoCreateInstance(entry->clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
    }

    HRESULT LoadFrom(IStream &stream) {
        DWORD length = 0;
        ULONG read = 0;
        if (FAILED(stream.Read(&length, sizeof length, &read)) || read != sizeof length ||
            length > 4096)
            return STG_E_READFAULT;
        std::u16string name(length, u'\0');
        if (FAILED(stream.Read(name.data(), length * 2, &read)) || read != length * 2)
            return STG_E_READFAULT;
        std::u16string_view rest = name;
        bool provided;
        if (rest.starts_with(kSoftware)) {
            provided = false;
            rest.remove_prefix(kSoftware.size());
        } else if (rest.starts_with(kDevice)) {
            provided = true;
            rest.remove_prefix(kDevice.size());
        } else {
            return E_INVALIDARG;
        }
        // Needs the GUID, a backslash and at least one instance character, so 38 + 2 = 40 units is
        // the shortest rest accepted.
        if (rest.size() < kGuidLength + 2 || rest[kGuidLength] != u'\\') return E_INVALIDARG;
        const auto category = ParseGuid(rest.substr(0, kGuidLength));
        if (!category) return E_INVALIDARG;
        // Members change only after every check passes, so a failed Load keeps the previous name.
        // The cached device is dropped so that Resolve looks it up again.
        category_ = *category;
        instance_ = std::u16string(rest.substr(kGuidLength + 1));
        provided_ = provided;
        device_.reset();
        return S_OK;
    }

    CLSID category_{};
    std::u16string instance_;
    std::optional<DeviceEntry> device_;
    bool provided_ = false;
};

}  // namespace

IMoniker *NewRegistryMoniker(REFCLSID category, std::u16string instance) {
    return new DeviceMoniker(category, std::move(instance));
}

IMoniker *NewDeviceMoniker(REFCLSID category, DeviceEntry device) {
    return new DeviceMoniker(category, std::move(device));
}

}  // namespace vex::media::detail
