// Registry entries of filters and categories, as the filter mapper writes them and the device
// enumerator reads them: HKCR\CLSID\{category}\Instance\{instance}.
#pragma once

#include <platform/media/filter_mapper.h>

#include <optional>
#include <string>
#include <vector>

namespace vex::media::detail {

struct InstanceEntry {
    CLSID category{};
    std::u16string instance;
    std::u16string friendlyName;
    CLSID clsid{};
    std::vector<BYTE> filterData;
    ULONGLONG registeredAt = 0;  // orders the entries of a category by registration
};

// "CLSID\{category}\Instance\{instance}" under HKEY_CLASSES_ROOT.
std::u16string InstanceKeyPath(REFCLSID category, std::u16string_view instance);

// The entries of one category in registration order (entries with a damaged "CLSID" are left
// out: nothing could be made of them).
std::vector<InstanceEntry> ReadCategory(REFCLSID category);
std::optional<InstanceEntry> ReadInstance(REFCLSID category, std::u16string_view instance);

// Writes (or rewrites) an entry; a rewrite keeps its place in the registration order.
HRESULT WriteInstance(REFCLSID category, std::u16string_view instance, std::u16string_view name,
                      REFCLSID clsid, const std::vector<BYTE> &filterData);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is no such entry.
HRESULT DeleteInstance(REFCLSID category, std::u16string_view instance);

// Lists a category among the categories (HKCR\CLSID\{ActiveMovieCategories}\Instance), with a
// merit and a description; an existing listing is replaced only when `replace` is set.
HRESULT ListCategory(REFCLSID category, DWORD merit, std::u16string_view description, bool replace);
// Every category that is listed or has registered entries.
std::vector<CLSID> RegisteredCategories();

// The name the platform gives a well-known category, or empty.
std::u16string WellKnownCategoryName(REFCLSID category);

// Registry value helpers.
std::optional<std::u16string> ReadText(HKEY key, LPCWSTR name);
HRESULT WriteText(HKEY key, LPCWSTR name, std::u16string_view text);

}  // namespace vex::media::detail
