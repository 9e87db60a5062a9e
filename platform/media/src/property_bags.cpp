/*
 * Serves IPropertyBag in two forms: a readable and writable bag over one key under
 * HKEY_CLASSES_ROOT, and a read-only bag over a copy of a device entry. Both reads build a VARIANT
 * from the source, either text as a BSTR, a number as VT_I4 or VT_I8, or raw bytes as a VT_UI1
 * array. Deliver then moves or converts that VARIANT into the kind the caller asked for.
 */
#include "property_bags.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/registry/registry.h>

#include <cstring>

namespace vex::media::detail {
namespace {

// A size of zero gives an empty array, and the copy is skipped.
HRESULT ByteArray(const BYTE *data, std::size_t size, VARIANT &out) {
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (array == nullptr) return E_OUTOFMEMORY;
    if (size) std::memcpy(array->pvData, data, size);
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array;
    return S_OK;
}

// The string is built from a length, so embedded nulls are kept.
HRESULT Text(std::u16string_view text, VARIANT &out) {
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
}

// Hands `stored` to the caller in the kind the caller asked for (VT_EMPTY: its own kind).
// `value` holds only a requested kind on entry, never anything to free.
HRESULT Deliver(VARIANT &stored, VARIANT *value) {
    const VARTYPE wanted = value->vt;
    VariantInit(value);
    // When the kind matches, ownership moves without a copy, and resetting stored prevents it from
    // being freed twice. Otherwise stored is converted, then always cleared.
    if (wanted == VT_EMPTY || wanted == stored.vt) {
        *value = stored;
        VariantInit(&stored);
        return S_OK;
    }
    const HRESULT hr = VariantChangeType(value, &stored, 0, wanted);
    VariantClear(&stored);
    return hr;
}

class RegistryBag final : public ComObject<IPropertyBag> {
public:
    explicit RegistryBag(std::u16string path) : path_(std::move(path)) {}

    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        if (name == nullptr || value == nullptr) return E_POINTER;
        return ExceptionBarrier([&] { return ReadValue(name, value); });
    }

    HRESULT Write(LPCOLESTR name, VARIANT *value) override {
        if (name == nullptr || value == nullptr) return E_POINTER;
        return ExceptionBarrier([&] { return WriteValue(name, *value); });
    }

private:
    // The value is queried twice, first for its size and then for its data; a missing key or value
    // gives E_INVALIDARG. The resize keeps only as many bytes as the second query reports. Text is
    // cut at its first null, which drops the terminator the registry stores.
    HRESULT ReadValue(LPCOLESTR name, VARIANT *value) {
        UniqueHKey key;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path_.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
            return E_INVALIDARG;
        DWORD type = 0, size = 0;
        if (RegQueryValueEx(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return E_INVALIDARG;
        std::string bytes(size, '\0');
        if (RegQueryValueEx(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE *>(bytes.data()),
                            &size) != ERROR_SUCCESS)
            return E_INVALIDARG;
        bytes.resize(size);
        VARIANT stored;
        VariantInit(&stored);
        HRESULT hr = S_OK;
        switch (type) {
            case REG_SZ:
            case REG_EXPAND_SZ: {
                std::u16string text = DecodeUtf16Le(bytes);
                if (const auto end = text.find(u'\0'); end != std::u16string::npos)
                    text.resize(end);
                hr = Text(text, stored);
                break;
            }
            case REG_DWORD:
                // A REG_DWORD must be exactly 4 bytes and a REG_QWORD exactly 8. Every other
                // registry type comes back as a byte array.
                if (size != 4) return E_INVALIDARG;
                stored.vt = VT_I4;
                std::memcpy(&stored.lVal, bytes.data(), 4);
                break;
            case REG_QWORD:
                if (size != 8) return E_INVALIDARG;
                stored.vt = VT_I8;
                std::memcpy(&stored.llVal, bytes.data(), 8);
                break;
            default:
                hr = ByteArray(reinterpret_cast<const BYTE *>(bytes.data()), bytes.size(), stored);
                break;
        }
        if (FAILED(hr)) return hr;
        return Deliver(stored, value);
    }

    // Creates the key if it is absent. Only BSTR (written as REG_SZ), VT_I4 or VT_UI4 (REG_DWORD)
    // and byte arrays (REG_BINARY) are accepted; other kinds give DISP_E_TYPEMISMATCH. A null BSTR
    // is written as an empty string.
    HRESULT WriteValue(LPCOLESTR name, const VARIANT &value) {
        UniqueHKey key;
        if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                           key.Put(), nullptr) != ERROR_SUCCESS)
            return E_FAIL;
        LONG status;
        if (value.vt == VT_BSTR) {
            const std::u16string text(value.bstrVal ? value.bstrVal : u"",
                                      value.bstrVal ? SysStringLen(value.bstrVal) : 0);
            status = RegSetValueEx(key.Get(), name, 0, REG_SZ,
                                   reinterpret_cast<const BYTE *>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * 2));
        } else if (value.vt == VT_I4 || value.vt == VT_UI4) {
            status = RegSetValueEx(key.Get(), name, 0, REG_DWORD,
                                   reinterpret_cast<const BYTE *>(&value.lVal), 4);
        } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr) {
            status = RegSetValueEx(key.Get(), name, 0, REG_BINARY,
                                   static_cast<const BYTE *>(value.parray->pvData),
                                   value.parray->rgsabound[0].cElements);
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }

    std::u16string path_;
};

// Holds its own copy of the entry, and every Write gives E_ACCESSDENIED.
class DeviceBag final : public ComObject<IPropertyBag> {
public:
    explicit DeviceBag(const DeviceEntry &device) : device_(device) {}

    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        if (name == nullptr || value == nullptr) return E_POINTER;
        return ExceptionBarrier([&] { return ReadValue(WideView(name), value); });
    }
    HRESULT Write(LPCOLESTR, VARIANT *) override { return E_ACCESSDENIED; }

private:
    // Names match without regard to case. FilterData is found only when the entry has some. Any
    // other name is looked up in the properties, where the first match wins; a name with no match
    // gives E_INVALIDARG.
    HRESULT ReadValue(std::u16string_view name, VARIANT *value) {
        VARIANT stored;
        VariantInit(&stored);
        HRESULT hr = E_INVALIDARG;
        if (EqualsNoCase(name, u"FriendlyName")) {
            hr = Text(device_.friendlyName, stored);
        } else if (EqualsNoCase(name, u"CLSID")) {
            hr = Text(FormatGuid(device_.clsid), stored);
        } else if (EqualsNoCase(name, u"FilterData") && !device_.filterData.empty()) {
            hr = ByteArray(device_.filterData.data(), device_.filterData.size(), stored);
        } else {
            for (const auto &[key, text] : device_.properties)
                if (EqualsNoCase(name, key)) {
                    hr = Text(text, stored);
                    break;
                }
        }
        if (FAILED(hr)) return hr;
        return Deliver(stored, value);
    }

    DeviceEntry device_;
};

}  // namespace

IPropertyBag *NewRegistryPropertyBag(std::u16string keyPath) {
    return new RegistryBag(std::move(keyPath));
}

IPropertyBag *NewDevicePropertyBag(const DeviceEntry &device) {
    return new DeviceBag(device);
}

}  // namespace vex::media::detail
