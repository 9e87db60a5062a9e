/*
 * Stores filter and category entries in the registry under
 * HKCR\CLSID\{category}\Instance\{instance} and reads them back; each entry key holds
 * FriendlyName, CLSID, FilterData and a RegisteredAt time. WriteInstance creates or rewrites an
 * entry and sets RegisteredAt only once, so a rewrite keeps its place. It then lists the entry's
 * category under ActiveMovieCategories, leaving any existing listing alone. ReadCategory walks the
 * subkeys of one category, drops entries whose CLSID value does not parse, and sorts the rest by
 * RegisteredAt. RegisteredCategories runs ReadCategory over the category listing itself, and text
 * values go in as null-terminated UTF-16 REG_SZ.
 */
#include "filter_registry.h"

#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/text.h>
#include <platform/registry/registry.h>

#include <algorithm>
#include <set>

namespace vex::media::detail {
namespace {

// Value names inside each entry key. Entries and category listings both use the first three,
// listings add kMerit, and both get kRegisteredAt.
constexpr WCHAR kFriendlyName[] = u"FriendlyName";
constexpr WCHAR kClsid[] = u"CLSID";
constexpr WCHAR kFilterData[] = u"FilterData";
constexpr WCHAR kMerit[] = u"Merit";
// Our own value: when the entry was first registered (100-ns units), for the enumeration order.
constexpr WCHAR kRegisteredAt[] = u"RegisteredAt";

// The key path is "CLSID\{category GUID text}\Instance", relative to HKEY_CLASSES_ROOT.
std::u16string CategoryKeyPath(REFCLSID category) {
    return u"CLSID\\" + FormatGuid(category) + u"\\Instance";
}

// Reads a REG_BINARY value in two queries, size first and then the data, and trims to the size the
// second query reports. Any other type or a failed query gives nullopt.
std::optional<std::vector<BYTE>> ReadBinary(HKEY key, LPCWSTR name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

// A missing value, another type, or any size but eight bytes all read as 0. WriteInstance treats 0
// as "no stamp yet", and 0 sorts first in ReadCategory.
ULONGLONG ReadQword(HKEY key, LPCWSTR name) {
    ULONGLONG value = 0;
    DWORD type = 0, size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_QWORD || size != sizeof value)
        return 0;
    return value;
}

// The current system time as one 64-bit count of 100-ns intervals, with the high half shifted
// above the low.
ULONGLONG Now() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// The CLSID value must exist and parse as a GUID, or the entry is dropped. FriendlyName and
// FilterData default to empty, and RegisteredAt defaults to 0.
std::optional<InstanceEntry> ReadEntry(HKEY key, REFCLSID category, std::u16string instance) {
    InstanceEntry entry;
    entry.category = category;
    entry.instance = std::move(instance);
    const auto clsidText = ReadText(key, kClsid);
    if (!clsidText) return std::nullopt;
    const auto clsid = ParseGuid(*clsidText);
    if (!clsid) return std::nullopt;
    entry.clsid = *clsid;
    entry.friendlyName = ReadText(key, kFriendlyName).value_or(u"");
    entry.filterData = ReadBinary(key, kFilterData).value_or(std::vector<BYTE>{});
    entry.registeredAt = ReadQword(key, kRegisteredAt);
    return entry;
}

}  // namespace

// Accepts REG_SZ and REG_EXPAND_SZ, the latter without expansion. The text is cut at the first
// null unit, so "Tee" stored with its terminator (8 bytes) comes back as 3 units.
std::optional<std::u16string> ReadText(HKEY key, LPCWSTR name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string bytes(size, '\0');
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(bytes.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    bytes.resize(size);
    std::u16string text = DecodeUtf16Le(bytes);
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text;
}

// The terminator is counted in the size, so "Tee" is written as (3 + 1) * 2 = 8 bytes.
HRESULT WriteText(HKEY key, LPCWSTR name, std::u16string_view text) {
    const std::u16string terminated(text);
    const LONG status =
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(terminated.c_str()),
                      static_cast<DWORD>((terminated.size() + 1) * sizeof(char16_t)));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

std::u16string InstanceKeyPath(REFCLSID category, std::u16string_view instance) {
    return CategoryKeyPath(category) + u"\\" + std::u16string(instance);
}

// A category without an Instance key yields an empty list.
std::vector<InstanceEntry> ReadCategory(REFCLSID category) {
    std::vector<InstanceEntry> entries;
    UniqueHKey parent;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, CategoryKeyPath(category).c_str(), 0, KEY_READ,
                     parent.Put()) != ERROR_SUCCESS)
        return entries;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // length is reset on each pass because RegEnumKeyEx overwrites it with the name's length.
        // An index that fails for another reason, such as a name longer than 255 units, is skipped
        // and the walk goes on.
        DWORD length = 256;
        const LONG status =
            RegEnumKeyEx(parent.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        UniqueHKey key;
        if (RegOpenKeyEx(parent.Get(), name, 0, KEY_READ, key.Put()) != ERROR_SUCCESS) continue;
        if (auto entry = ReadEntry(key.Get(), category, std::u16string(name, length)))
            entries.push_back(std::move(*entry));
    }
    // Subkeys come in name order; the registration order is what users expect to see.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.registeredAt < b.registeredAt; });
    return entries;
}

// The caller's instance string becomes the entry's instance exactly as given.
std::optional<InstanceEntry> ReadInstance(REFCLSID category, std::u16string_view instance) {
    UniqueHKey key;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, InstanceKeyPath(category, instance).c_str(), 0, KEY_READ,
                     key.Put()) != ERROR_SUCCESS)
        return std::nullopt;
    return ReadEntry(key.Get(), category, std::u16string(instance));
}

HRESULT WriteInstance(REFCLSID category, std::u16string_view instance, std::u16string_view name,
                      REFCLSID clsid, const std::vector<BYTE> &filterData) {
    // An empty name would address the Instance key itself, and a backslash would make a nested
    // key, so both are refused.
    if (instance.empty() || instance.find(u'\\') != std::u16string_view::npos) return E_INVALIDARG;
    UniqueHKey key;
    DWORD disposition = 0;
    LONG status = RegCreateKeyEx(HKEY_CLASSES_ROOT, InstanceKeyPath(category, instance).c_str(), 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), &disposition);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    // Each value is written only if the ones before it succeeded; after a later failure the
    // created key remains.
    HRESULT hr = WriteText(key.Get(), kFriendlyName, name);
    if (SUCCEEDED(hr)) hr = WriteText(key.Get(), kClsid, FormatGuid(clsid));
    if (SUCCEEDED(hr)) {
        status = RegSetValueEx(key.Get(), kFilterData, 0, REG_BINARY, filterData.data(),
                               static_cast<DWORD>(filterData.size()));
        if (status != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }
    // The stamp is set on a new key, or on an existing key without a valid stamp, and is never
    // replaced. This is how a rewritten entry keeps its place in ReadCategory's order.
    if (SUCCEEDED(hr) &&
        (disposition == REG_CREATED_NEW_KEY || ReadQword(key.Get(), kRegisteredAt) == 0)) {
        const ULONGLONG now = Now();
        status = RegSetValueEx(key.Get(), kRegisteredAt, 0, REG_QWORD,
                               reinterpret_cast<const BYTE *>(&now), sizeof now);
        if (status != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }
    // The category is listed with MERIT_NORMAL under its well-known name, or under its GUID text
    // when it has none. replace is false, so an existing listing is kept as it is.
    if (SUCCEEDED(hr)) {
        const std::u16string known = WellKnownCategoryName(category);
        hr = ListCategory(category, MERIT_NORMAL, known.empty() ? FormatGuid(category) : known,
                          false);
    }
    return hr;
}

HRESULT DeleteInstance(REFCLSID category, std::u16string_view instance) {
    const LONG status =
        RegDeleteTree(HKEY_CLASSES_ROOT, InstanceKeyPath(category, instance).c_str());
    if (status == ERROR_SUCCESS) return S_OK;
    // Both not-found statuses come back as the one ERROR_FILE_NOT_FOUND result that callers
    // compare against.
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT ListCategory(REFCLSID category, DWORD merit, std::u16string_view description,
                     bool replace) {
    // The category list is never listed inside itself.
    if (category == CLSID_ActiveMovieCategories) return S_OK;
    // A listing is an instance of the ActiveMovieCategories category, named by the listed
    // category's GUID text.
    const std::u16string path = InstanceKeyPath(CLSID_ActiveMovieCategories, FormatGuid(category));
    UniqueHKey key;
    DWORD disposition = 0;
    const LONG status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, key.Put(), &disposition);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    if (disposition == REG_OPENED_EXISTING_KEY && !replace) return S_OK;
    HRESULT hr = WriteText(key.Get(), kFriendlyName, description);
    if (SUCCEEDED(hr)) hr = WriteText(key.Get(), kClsid, FormatGuid(category));
    // A failed merit write is reported as E_FAIL, not as the registry status.
    if (SUCCEEDED(hr) &&
        RegSetValueEx(key.Get(), kMerit, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&merit),
                      sizeof merit) != ERROR_SUCCESS)
        hr = E_FAIL;
    // Only a new listing gets a stamp, and a failed stamp write does not fail the call.
    if (SUCCEEDED(hr) && disposition == REG_CREATED_NEW_KEY) {
        const ULONGLONG now = Now();
        RegSetValueEx(key.Get(), kRegisteredAt, 0, REG_QWORD, reinterpret_cast<const BYTE *>(&now),
                      sizeof now);
    }
    return hr;
}

// The CLSID values of the listing entries, in the listing's registration order.
std::vector<CLSID> RegisteredCategories() {
    std::vector<CLSID> categories;
    for (const auto &entry : ReadCategory(CLSID_ActiveMovieCategories))
        categories.push_back(entry.clsid);
    return categories;
}

// A linear lookup in a fixed table. An unknown category gives an empty string, which WriteInstance
// replaces with the GUID text.
std::u16string WellKnownCategoryName(REFCLSID category) {
    struct Known {
        CLSID category;
        const char16_t *name;
    };
    static constexpr Known kKnown[] = {
        {CLSID_LegacyAmFilterCategory, u"DirectShow Filters"},
        {CLSID_VideoInputDeviceCategory, u"Video Capture Sources"},
        {CLSID_AudioInputDeviceCategory, u"Audio Capture Sources"},
        {CLSID_VideoCompressorCategory, u"Video Compressors"},
        {CLSID_AudioCompressorCategory, u"Audio Compressors"},
        {CLSID_AudioRendererCategory, u"Audio Renderers"},
        {AM_KSCATEGORY_CROSSBAR, u"WDM Streaming Crossbar Devices"},
        {AM_KSCATEGORY_CAPTURE, u"WDM Streaming Capture Devices"},
    };
    for (const auto &k : kKnown)
        if (k.category == category) return k.name;
    return {};
}

}  // namespace vex::media::detail
