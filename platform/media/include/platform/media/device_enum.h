// Devices and filters by category: the system device enumerator, its monikers and their
// property bags.
//
// CoCreateInstance(CLSID_SystemDeviceEnum) gives ICreateDevEnum; CreateClassEnumerator lists
// one category as monikers: first the filters the filter mapper registered in the category
// (HKCR\CLSID\{category}\Instance\..., in registration order), then the devices of the dynamic
// providers (the capture card adds its crossbar and capture filters this way). A moniker binds
// to an IPropertyBag ("FriendlyName", "CLSID", "FilterData" and whatever else the entry holds)
// and to the filter itself. An empty category gives S_FALSE and no enumerator.
#pragma once

#include <platform/com/bstr.h>
#include <platform/com/unknown.h>
#include <platform/com/variant.h>
#include <platform/media/guids.h>
#include <platform/storage/persist.h>

#include <functional>
#include <string>
#include <vector>

struct IErrorLog : IUnknown {
    static constexpr IID iid = vex::MakeGuid("3127CA40-446E-11CE-8135-00AA004BB851");
    virtual HRESULT AddError(LPCOLESTR propertyName, void *excepInfo) = 0;

protected:
    ~IErrorLog() = default;
};

// Named values of an object. Read with a VT_EMPTY variant gives the value's own kind; another
// kind asks for a conversion. A name the bag does not hold gives E_INVALIDARG.
struct IPropertyBag : IUnknown {
    static constexpr IID iid = vex::MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
    virtual HRESULT Read(LPCOLESTR propertyName, VARIANT *value, IErrorLog *errorLog) = 0;
    virtual HRESULT Write(LPCOLESTR propertyName, VARIANT *value) = 0;

protected:
    ~IPropertyBag() = default;
};
inline constexpr IID IID_IPropertyBag = IPropertyBag::iid;

// Bind contexts are not used by the platform's monikers; callers pass null.
struct IBindCtx : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0000000E-0000-0000-C000-000000000046");

protected:
    ~IBindCtx() = default;
};

struct IEnumMoniker;

struct IMoniker : IPersistStream {
    static constexpr IID iid = vex::MakeGuid("0000000F-0000-0000-C000-000000000046");
    virtual HRESULT BindToObject(IBindCtx *context, IMoniker *left, REFIID riid, void **object) = 0;
    virtual HRESULT BindToStorage(IBindCtx *context, IMoniker *left, REFIID riid,
                                  void **object) = 0;
    virtual HRESULT Reduce(IBindCtx *context, DWORD howFar, IMoniker **toLeft,
                           IMoniker **reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker *right, BOOL onlyIfNotGeneric, IMoniker **composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker **enumerator) = 0;
    virtual HRESULT IsEqual(IMoniker *other) = 0;
    virtual HRESULT Hash(DWORD *hash) = 0;
    virtual HRESULT IsRunning(IBindCtx *context, IMoniker *left, IMoniker *newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx *context, IMoniker *left, FILETIME *time) = 0;
    virtual HRESULT Inverse(IMoniker **inverse) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker *other, IMoniker **prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker *other, IMoniker **relative) = 0;
    // The name is allocated with CoTaskMemAlloc and belongs to the caller.
    virtual HRESULT GetDisplayName(IBindCtx *context, IMoniker *left, LPOLESTR *name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx *context, IMoniker *left, LPOLESTR name, ULONG *eaten,
                                     IMoniker **out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD *kind) = 0;

protected:
    ~IMoniker() = default;
};
inline constexpr IID IID_IMoniker = IMoniker::iid;

struct IEnumMoniker : IUnknown {
    static constexpr IID iid = vex::MakeGuid("00000102-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker **clone) = 0;

protected:
    ~IEnumMoniker() = default;
};
inline constexpr IID IID_IEnumMoniker = IEnumMoniker::iid;

struct ICreateDevEnum : IUnknown {
    static constexpr IID iid = vex::MakeGuid("29840822-5B84-11D0-BD3B-00A0C911CE86");
    // S_OK with an enumerator; S_FALSE and null for a category without entries.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **enumerator,
                                          DWORD flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};
inline constexpr IID IID_ICreateDevEnum = ICreateDevEnum::iid;

// The class of the enumerator's monikers (what their GetClassID reports).
inline constexpr CLSID CLSID_CDeviceMoniker = vex::MakeGuid("4315D437-5B8C-11D0-BD3B-00A0C911CE86");

// Flags of CreateClassEnumerator: a selection of the kinds of entry, and a merit floor.
inline constexpr DWORD CDEF_CLASS_DEFAULT = 0x0001;
inline constexpr DWORD CDEF_BYPASS_CLASS_MANAGER = 0x0002;
inline constexpr DWORD CDEF_MERIT_ABOVE_DO_NOT_USE = 0x0008;
inline constexpr DWORD CDEF_DEVMON_CMGR_DEVICE = 0x0010;
inline constexpr DWORD CDEF_DEVMON_DMO = 0x0020;
inline constexpr DWORD CDEF_DEVMON_PNP_DEVICE = 0x0040;
inline constexpr DWORD CDEF_DEVMON_FILTER = 0x0080;
inline constexpr DWORD CDEF_DEVMON_SELECTIVE_MASK = 0x00F0;

// Filter categories.
inline constexpr CLSID CLSID_ActiveMovieCategories =
    vex::MakeGuid("DA4E3DA0-D07D-11D0-BD50-00A0C911CE86");
inline constexpr CLSID CLSID_LegacyAmFilterCategory =
    vex::MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");
inline constexpr CLSID CLSID_VideoInputDeviceCategory =
    vex::MakeGuid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_AudioInputDeviceCategory =
    vex::MakeGuid("33D9A762-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_VideoCompressorCategory =
    vex::MakeGuid("33D9A760-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioCompressorCategory =
    vex::MakeGuid("33D9A761-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioRendererCategory =
    vex::MakeGuid("E0F158E1-CB04-11D0-BD4E-00A0C911CE86");
inline constexpr CLSID AM_KSCATEGORY_CROSSBAR =
    vex::MakeGuid("A799A801-A46D-11D0-A18C-00A02401DCD4");
inline constexpr CLSID AM_KSCATEGORY_CAPTURE =
    vex::MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");

namespace vex::media {

// One device of a dynamic provider, as its moniker shows it.
struct DeviceEntry {
    std::u16string friendlyName;
    CLSID clsid{};                 // the filter's class, reported as "CLSID"
    std::u16string instance;       // unique within the category; part of the display name
    std::vector<BYTE> filterData;  // optional, reported as "FilterData" when not empty
    // Further text properties ("DevicePath", "Description", ...).
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    // Makes the device's filter: (interface id, out pointer).
    std::function<HRESULT(REFIID, void **)> create;
};

// Gives the devices present now; called on every enumeration of its category.
using DeviceProvider = std::function<std::vector<DeviceEntry>()>;

// Adds a provider for a category; the cookie removes it again.
int AddDeviceProvider(REFCLSID category, DeviceProvider provider);
void RemoveDeviceProvider(int cookie);

// The friendly name of a category as the enumerator of categories lists it ("Video Capture
// Sources"), or its GUID text when it has none.
std::u16string CategoryName(REFCLSID category);

// The categories that have a name or registered entries or a provider, in name order.
std::vector<CLSID> KnownCategories();

}  // namespace vex::media
