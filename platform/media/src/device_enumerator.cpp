// The system device enumerator (CLSID_SystemDeviceEnum).
#include "device_enumerator.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/trace.h>

#include <algorithm>

#include "device_moniker.h"
#include "device_providers.h"
#include "filter_registry.h"
#include "moniker_enumerator.h"

namespace vex::media::detail {
namespace {

const TraceChannel kDeviceTrace{"media"};

// Entries whose filter data doesn't decode are kept; otherwise the merit must be strictly above
// MERIT_DO_NOT_USE.
bool AboveDoNotUse(const std::vector<BYTE> &filterData) {
    const auto data = DecodeFilterData(filterData.data(), filterData.size());
    return !data || data->merit > MERIT_DO_NOT_USE;
}

class DeviceEnumerator final : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **enumerator,
                                  DWORD flags) override {
        if (enumerator == nullptr) return E_POINTER;
        *enumerator = nullptr;
        const HRESULT hr = ExceptionBarrier([&] { return Enumerate(category, enumerator, flags); });
        kDeviceTrace.Call(hr, "ICreateDevEnum::CreateClassEnumerator", category, flags);
        return hr;
    }

private:
    static HRESULT Enumerate(REFCLSID category, IEnumMoniker **enumerator, DWORD flags) {
        const DWORD selection = flags & CDEF_DEVMON_SELECTIVE_MASK;
        // No selection bits means both kinds, so flags of 0 list registered filters and provider
        // devices.
        const bool wantFilters = selection == 0 || (selection & CDEF_DEVMON_FILTER) != 0;
        const bool wantDevices = selection == 0 || (selection & CDEF_DEVMON_PNP_DEVICE) != 0;
        const bool meritFloor = (flags & CDEF_MERIT_ABOVE_DO_NOT_USE) != 0;

        std::vector<ComPtr<IMoniker>> monikers;
        if (wantFilters) {
            for (auto &entry : ReadCategory(category)) {
                if (meritFloor && !AboveDoNotUse(entry.filterData)) continue;
                ComPtr<IMoniker> m;
                m.Attach(NewRegistryMoniker(category, std::move(entry.instance)));
                monikers.push_back(std::move(m));
            }
        }
        if (wantDevices) {
            for (auto &device : ProvidedDevices(category)) {
                // Provider devices with no filter data pass the merit floor.
                if (meritFloor && !device.filterData.empty() && !AboveDoNotUse(device.filterData))
                    continue;
                ComPtr<IMoniker> m;
                m.Attach(NewDeviceMoniker(category, std::move(device)));
                monikers.push_back(std::move(m));
            }
        }
        // An empty result is S_FALSE with a null enumerator, not an empty enumerator. Registered
        // entries come before provider devices.
        if (monikers.empty()) return S_FALSE;
        *enumerator = NewMonikerEnumerator(std::move(monikers));
        return S_OK;
    }
};

}  // namespace

ICreateDevEnum *NewDeviceEnumerator() {
    return new DeviceEnumerator;
}

}  // namespace vex::media::detail

namespace vex::media {

std::u16string CategoryName(REFCLSID category) {
    // Prefers the friendly name listed under CLSID_ActiveMovieCategories, then the built-in name,
    // and falls back to the GUID text.
    if (const auto listed = detail::ReadInstance(CLSID_ActiveMovieCategories, FormatGuid(category));
        listed && !listed->friendlyName.empty())
        return listed->friendlyName;
    const std::u16string known = detail::WellKnownCategoryName(category);
    return known.empty() ? FormatGuid(category) : known;
}

std::vector<CLSID> KnownCategories() {
    std::vector<CLSID> all = detail::RegisteredCategories();
    for (const CLSID &c : detail::ProvidedCategories())
        if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
    std::vector<std::pair<std::u16string, CLSID>> named;
    for (const CLSID &c : all) named.emplace_back(CategoryName(c), c);
    // Sorts by display name; when names are equal, the pair ordering compares the CLSIDs.
    std::sort(named.begin(), named.end());
    std::vector<CLSID> out;
    for (auto &[name, c] : named) out.push_back(c);
    return out;
}

}  // namespace vex::media
