// The filter mapper: what a filter module registers about its filters (merit, pins, media
// types) and where automatic graph building looks for filters that fit.
//
// IFilterMapper2::RegisterFilter writes HKCR\CLSID\{category}\Instance\{instance} with the
// values "FriendlyName" (REG_SZ), "CLSID" (REG_SZ, braced) and "FilterData" (REG_BINARY, the
// registration record in the layout of EncodeFilterData below), which the system device
// enumerator reads. The older IFilterMapper writes the same entries in the DirectShow filter
// category, building the record pin by pin.
#pragma once

#include <platform/media/device_enum.h>
#include <platform/media/types.h>

#include <optional>
#include <string>
#include <vector>

// What the older mapper's enumeration gives: allocated with CoTaskMemAlloc as one block.
struct REGFILTER {
    CLSID Clsid;
    LPWSTR Name;
};

struct IEnumRegFilters : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868A4-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Next(ULONG count, REGFILTER **filters, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumRegFilters **clone) = 0;

protected:
    ~IEnumRegFilters() = default;
};

struct IFilterMapper2 : IUnknown {
    static constexpr IID iid = vex::MakeGuid("B79BB0B0-33C1-11D1-ABE1-00A0C905F375");
    virtual HRESULT CreateCategory(REFCLSID category, DWORD categoryMerit, LPCWSTR description) = 0;
    // Removes one entry; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none. A null
    // category is the DirectShow filter category, a null instance the filter's class id text.
    virtual HRESULT UnregisterFilter(const CLSID *category, LPCOLESTR instance,
                                     REFCLSID filter) = 0;
    virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker **moniker,
                                   const CLSID *category, LPCOLESTR instance,
                                   const REGFILTER2 *data) = 0;
    // Filters whose pins fit, highest merit first. Type lists are (major, minor) pairs; a
    // GUID_NULL in a list or in a registration matches anything.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker **enumerator, DWORD flags, BOOL exactMatch,
                                        DWORD minimumMerit, BOOL inputNeeded, DWORD inputTypeCount,
                                        const GUID *inputTypes, const REGPINMEDIUM *inputMedium,
                                        const CLSID *inputPinCategory, BOOL render,
                                        BOOL outputNeeded, DWORD outputTypeCount,
                                        const GUID *outputTypes, const REGPINMEDIUM *outputMedium,
                                        const CLSID *outputPinCategory) = 0;

protected:
    ~IFilterMapper2() = default;
};
inline constexpr IID IID_IFilterMapper2 = IFilterMapper2::iid;

struct IFilterMapper : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868A3-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) = 0;
    virtual HRESULT RegisterFilterInstance(CLSID filter, LPCWSTR name, CLSID *instanceId) = 0;
    virtual HRESULT RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) = 0;
    virtual HRESULT RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                                    CLSID subType) = 0;
    virtual HRESULT UnregisterFilter(CLSID filter) = 0;
    virtual HRESULT UnregisterFilterInstance(CLSID instanceId) = 0;
    virtual HRESULT UnregisterPin(CLSID filter, LPCWSTR name) = 0;
    virtual HRESULT EnumMatchingFilters(IEnumRegFilters **enumerator, DWORD minimumMerit,
                                        BOOL inputNeeded, CLSID inputMajor, CLSID inputSub,
                                        BOOL render, BOOL outputNeeded, CLSID outputMajor,
                                        CLSID outputSub) = 0;

protected:
    ~IFilterMapper() = default;
};
inline constexpr IID IID_IFilterMapper = IFilterMapper::iid;

inline constexpr CLSID CLSID_FilterMapper = vex::MakeGuid("E436EBB2-524F-11CE-9F53-0020AF0BA770");

namespace vex::media {

// A registration record in plain form. Pins of a version 1 record keep their names and
// connection hints; version 2 pins have a category and mediums instead.
struct FilterPinData {
    std::u16string name;
    DWORD flags = 0;  // REG_PINFLAG_*
    UINT instances = 0;
    CLSID connectsToFilter{};
    std::u16string connectsToPin;
    CLSID category{};
    std::vector<std::pair<CLSID, CLSID>> types;  // (major, minor); GUID_NULL: any
    std::vector<REGPINMEDIUM> mediums;
};

struct FilterData {
    DWORD version = 2;
    DWORD merit = MERIT_DO_NOT_USE;
    std::vector<FilterPinData> pins;
};

FilterData FilterDataFrom(const REGFILTER2 &record);

// The "FilterData" bytes (all numbers little-endian):
//   "VXFD", DWORD layout (1), DWORD record version, DWORD merit, DWORD pin count, then per pin
//   DWORD flags, DWORD instances, GUID category, GUID connects-to filter, DWORD name length
//   and the UTF-16 name, DWORD connects-to pin length and that name, DWORD type count and per
//   type two GUIDs (major, minor), DWORD medium count and per medium a GUID and two DWORDs.
//   A GUID is its 16 bytes in memory order (Data1, Data2, Data3 little-endian, Data4 as is).
std::vector<BYTE> EncodeFilterData(const FilterData &data);
// Nothing for bytes that are not a whole, consistent record.
std::optional<FilterData> DecodeFilterData(const BYTE *bytes, std::size_t size);

// One registered filter as automatic graph building sees it.
struct RegisteredFilter {
    CLSID clsid{};
    std::u16string friendlyName;
    FilterData data;
    CLSID category{};         // where the entry was found
    std::u16string instance;  // its instance name there
};

// Filters registered in any category whose record fits, each class once, highest merit first
// (registration order among equals). A type list holds (major, minor) pairs.
std::vector<RegisteredFilter> MatchingFilters(
    DWORD minimumMerit, bool inputNeeded, const std::vector<std::pair<GUID, GUID>> &inputTypes,
    bool render, bool outputNeeded, const std::vector<std::pair<GUID, GUID>> &outputTypes);

}  // namespace vex::media
