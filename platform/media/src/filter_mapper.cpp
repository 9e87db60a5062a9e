// The filter mapper (CLSID_FilterMapper2 and CLSID_FilterMapper): one object with both
// interfaces, writing the registry entries the device enumerator reads.
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/com/runtime.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "device_enumerator.h"
#include "device_moniker.h"
#include "filter_registry.h"
#include "moniker_enumerator.h"

namespace vex::media {
namespace {

// Channel that Traced reports each mapper call's result to, tagged with the method name.
const TraceChannel kMapperTrace{"media"};
// The result for a missing registry entry or pin. It equals what DeleteInstance returns for a
// missing key, so both interfaces report absence with one code.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Compares one requested type GUID with one registered GUID. A requested GUID_NULL matches
// anything; a registered GUID_NULL acts as a wildcard only when exact is false. For example,
// asking for a video major type against a pin registered with GUID_NULL gives true when exact is
// false and false when exact is true.
bool GuidFits(const GUID &wanted, const GUID &registered, bool exact) {
    if (wanted == GUID_NULL) return true;
    if (registered == GUID_NULL) return !exact;
    return wanted == registered;
}

// A pin fits when any requested (major, minor) pair fits any of its registered pairs, with both
// halves checked through GuidFits. An empty request fits every pin, even one with no types; a
// non-empty request never fits a pin with no types.
bool PinFits(const FilterPinData &pin, const std::vector<std::pair<GUID, GUID>> &wanted,
             bool exact) {
    if (wanted.empty()) return true;
    for (const auto &[major, minor] : wanted)
        for (const auto &[regMajor, regMinor] : pin.types)
            if (GuidFits(major, regMajor, exact) && GuidFits(minor, regMinor, exact)) return true;
    return false;
}

// One input pin (one without REG_PINFLAG_B_OUTPUT) must meet all the input conditions by itself,
// and one output pin all the output conditions; conditions are never split across pins.
bool FilterFits(const FilterData &data, bool exact, bool inputNeeded,
                const std::vector<std::pair<GUID, GUID>> &inputTypes, bool render,
                bool outputNeeded, const std::vector<std::pair<GUID, GUID>> &outputTypes) {
    // Each side starts satisfied only when nothing at all is asked of it. render alone still
    // requires an input pin flagged as renderer, and inputNeeded alone requires some input pin,
    // since PinFits accepts any pin for an empty list.
    bool inputOk = !inputNeeded && !render && inputTypes.empty();
    bool outputOk = !outputNeeded && outputTypes.empty();
    for (const auto &pin : data.pins) {
        const bool output = (pin.flags & REG_PINFLAG_B_OUTPUT) != 0;
        if (!output && !inputOk) {
            const bool renders = (pin.flags & REG_PINFLAG_B_RENDERER) != 0;
            // With render set, only a pin flagged REG_PINFLAG_B_RENDERER can satisfy the input
            // side. Without it, any input pin whose types fit will do.
            if ((!render || renders) && PinFits(pin, inputTypes, exact)) inputOk = true;
        }
        if (output && !outputOk && PinFits(pin, outputTypes, exact)) outputOk = true;
    }
    return inputOk && outputOk;
}

// Turns a flat GUID array into (major, minor) pairs. count counts pairs, so 2 * count GUIDs are
// read: count 2 reads types[0..3] as (0,1) and (2,3). A null array gives no pairs whatever count
// says.
std::vector<std::pair<GUID, GUID>> Pairs(DWORD count, const GUID *types) {
    std::vector<std::pair<GUID, GUID>> out;
    for (DWORD i = 0; types != nullptr && i < count; ++i)
        out.emplace_back(types[2 * i], types[2 * i + 1]);
    return out;
}

// Collects the registered filters that fit, from every category listed by RegisteredCategories.
// The result is ordered by merit from high to low, then by registration time.
std::vector<RegisteredFilter> Matching(DWORD minimumMerit, bool exact, bool inputNeeded,
                                       const std::vector<std::pair<GUID, GUID>> &inputTypes,
                                       bool render, bool outputNeeded,
                                       const std::vector<std::pair<GUID, GUID>> &outputTypes) {
    // A candidate paired with its entry's RegisteredAt stamp, which breaks ties in merit.
    struct Found {
        RegisteredFilter filter;
        ULONGLONG order;
    };
    std::vector<Found> found;
    for (const CLSID &category : detail::RegisteredCategories()) {
        for (auto &entry : detail::ReadCategory(category)) {
            auto data = DecodeFilterData(entry.filterData.data(), entry.filterData.size());
            // Entries whose FilterData does not decode are left out, as are entries below
            // minimumMerit.
            if (!data || data->merit < minimumMerit) continue;
            if (!FilterFits(*data, exact, inputNeeded, inputTypes, render, outputNeeded,
                            outputTypes))
                continue;
            // The first fitting entry of a class wins. Categories are read in listing order and
            // each category's entries in registration order, so a later registration of the same
            // CLSID elsewhere is dropped.
            const auto same = std::find_if(found.begin(), found.end(), [&](const Found &f) {
                return f.filter.clsid == entry.clsid;
            });
            if (same != found.end()) continue;  // one class, one candidate
            found.push_back({{entry.clsid, std::move(entry.friendlyName), std::move(*data),
                              category, std::move(entry.instance)},
                             entry.registeredAt});
        }
    }
    // Higher merit comes first, and on equal merit the earlier RegisteredAt. Example: merit
    // 0x800000 stamped 9 goes before merit 0x600000 stamped 5. stable_sort keeps discovery order
    // when both merit and stamp are equal.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.filter.data.merit != b.filter.data.merit)
            return a.filter.data.merit > b.filter.data.merit;
        return a.order < b.order;
    });
    std::vector<RegisteredFilter> out;
    for (auto &f : found) out.push_back(std::move(f.filter));
    return out;
}

// The older mapper's enumeration result: REGFILTER and its name in one task-memory block.
class RegFilterEnumerator final : public ComObject<IEnumRegFilters> {
public:
    // Holds its own list of matches, with the position at_ starting at the front.
    explicit RegFilterEnumerator(std::vector<RegisteredFilter> filters)
        : filters_(std::move(filters)) {}

    // Hands out up to count entries starting at at_. Each sits in one CoTaskMemAlloc block with
    // the REGFILTER first and its name right after, so one CoTaskMemFree of the REGFILTER pointer
    // frees both.
    HRESULT Next(ULONG count, REGFILTER **out, ULONG *fetched) override {
        // fetched may be null only when at most one entry is asked for.
        if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        std::lock_guard guard(lock_);
        ULONG n = 0;
        while (n < count && at_ < filters_.size()) {
            const auto &f = filters_[at_];
            // The name is copied with its terminator, so "Tee" needs (3 + 1) * 2 = 8 bytes after
            // the REGFILTER.
            const std::size_t nameBytes = (f.friendlyName.size() + 1) * sizeof(char16_t);
            auto *block = static_cast<BYTE *>(CoTaskMemAlloc(sizeof(REGFILTER) + nameBytes));
            // If an allocation fails, the loop stops and the entries already filled come back with
            // S_FALSE; at_ stays on the entry not handed out.
            if (block == nullptr) break;
            auto *reg = reinterpret_cast<REGFILTER *>(block);
            reg->Clsid = f.clsid;
            reg->Name = reinterpret_cast<LPWSTR>(block + sizeof(REGFILTER));
            std::memcpy(reg->Name, f.friendlyName.c_str(), nameBytes);
            out[n++] = reg;
            ++at_;
        }
        if (fetched) *fetched = n;
        // S_FALSE whenever fewer than count came back, including at the end of the list.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard guard(lock_);
        // at_ never exceeds the list size, so left cannot wrap. Example: with 5 entries and at_ at
        // 3, Skip(4) moves to 5 and returns S_FALSE.
        const std::size_t left = filters_.size() - at_;
        at_ += std::min<std::size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard guard(lock_);
        at_ = 0;
        return S_OK;
    }
    // The clone gets its own copy of the list and the current position, so the two enumerators
    // advance independently.
    HRESULT Clone(IEnumRegFilters **clone) override {
        if (clone == nullptr) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard guard(lock_);
            auto *copy = new RegFilterEnumerator(filters_);
            copy->at_ = at_;
            *clone = copy;
            return S_OK;
        });
    }

private:
    // Serializes Next, Skip, Reset and Clone on one enumerator.
    std::mutex lock_;
    std::vector<RegisteredFilter> filters_;
    std::size_t at_ = 0;  // guarded by lock_
};

// One reference-counted object implements both mapper interfaces. It holds no state beyond the
// count; everything else lives in the registry.
class FilterMapper final : public IFilterMapper2, public IFilterMapper {
public:
    // IUnknown, shared by both interfaces.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown is answered with the IFilterMapper2 pointer, the same one NewFilterMapper
        // returns, so identity comparisons through IUnknown agree.
        if (riid == IUnknown::iid || riid == IFilterMapper2::iid) {
            *object = static_cast<IFilterMapper2 *>(this);
        } else if (riid == IFilterMapper::iid) {
            *object = static_cast<IFilterMapper *>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count is atomic so references can be added and released from any thread; the last
    // Release deletes the object.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IFilterMapper2
    HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        // replace is true here, so an existing listing's merit and description are overwritten.
        // Listings made as a side effect of WriteInstance pass false instead.
        return Traced("IFilterMapper2::CreateCategory", [&] {
            return detail::ListCategory(category, merit, WideView(description), true);
        });
    }
    HRESULT UnregisterFilter(const CLSID *category, LPCOLESTR instance, REFCLSID filter) override {
        return Traced("IFilterMapper2::UnregisterFilter", [&] {
            // A null category means the legacy filter category, and a null or empty instance means
            // the CLSID text, the same key RegisterFilter chooses.
            return detail::DeleteInstance(category ? *category : CLSID_LegacyAmFilterCategory,
                                          InstanceName(instance, filter));
        });
    }
    HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker **moniker, const CLSID *category,
                           LPCOLESTR instance, const REGFILTER2 *data) override {
        // The out moniker is cleared first, so every failing path leaves it null.
        if (moniker) *moniker = nullptr;
        if (data == nullptr || name == nullptr) return E_POINTER;
        // REGFILTER2 versions 1 and 2 are both accepted; FilterDataFrom converts either one before
        // encoding.
        if (data->dwVersion != 1 && data->dwVersion != 2) return E_INVALIDARG;
        return Traced("IFilterMapper2::RegisterFilter", [&]() -> HRESULT {
            const CLSID where = category ? *category : CLSID_LegacyAmFilterCategory;
            const std::u16string key = InstanceName(instance, filter);
            const HRESULT hr = detail::WriteInstance(where, key, WideView(name), filter,
                                                     EncodeFilterData(FilterDataFrom(*data)));
            // A moniker is made only after the write succeeds, and it points at the category and
            // instance key just written.
            if (SUCCEEDED(hr) && moniker) *moniker = detail::NewRegistryMoniker(where, key);
            return hr;
        });
    }
    // The medium and category parameters are unnamed and not consulted. Matching uses only merit,
    // the type lists, render and the needed flags.
    HRESULT EnumMatchingFilters(IEnumMoniker **enumerator, DWORD, BOOL exactMatch,
                                DWORD minimumMerit, BOOL inputNeeded, DWORD inputTypeCount,
                                const GUID *inputTypes, const REGPINMEDIUM *, const CLSID *,
                                BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                                const GUID *outputTypes, const REGPINMEDIUM *,
                                const CLSID *) override {
        if (enumerator == nullptr) return E_POINTER;
        *enumerator = nullptr;
        return Traced("IFilterMapper2::EnumMatchingFilters", [&] {
            std::vector<ComPtr<IMoniker>> monikers;
            for (const auto &f :
                 Matching(minimumMerit, exactMatch != FALSE, inputNeeded != FALSE,
                          Pairs(inputTypeCount, inputTypes), render != FALSE, outputNeeded != FALSE,
                          Pairs(outputTypeCount, outputTypes))) {
                ComPtr<IMoniker> m;
                // Attach takes over the returned pointer without adding a reference, so the
                // moniker list becomes its owner.
                m.Attach(detail::NewRegistryMoniker(f.category, f.instance));
                monikers.push_back(std::move(m));
            }
            *enumerator = detail::NewMonikerEnumerator(std::move(monikers));
            return S_OK;
        });
    }

    // IFilterMapper: entries in the DirectShow filter category, built up pin by pin.
    HRESULT RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override {
        if (name == nullptr) return E_POINTER;
        return Traced("IFilterMapper::RegisterFilter", [&] {
            FilterData data;
            data.version = 1;
            if (auto old = Legacy(filter)) data = std::move(*old);
            data.merit = merit;
            return detail::WriteInstance(CLSID_LegacyAmFilterCategory, FormatGuid(filter),
                                         WideView(name), filter, EncodeFilterData(data));
        });
    }
    // Nothing is registered; instanceId, when given, is set to GUID_NULL.
    HRESULT RegisterFilterInstance(CLSID, LPCWSTR, CLSID *instanceId) override {
        if (instanceId) *instanceId = GUID_NULL;
        return E_NOTIMPL;  // filter instances are an obsolete kind of registration
    }
    // Needs RegisterFilter first, since ChangeLegacy answers kNotFound when the class has no
    // legacy entry. A pin with the same name, compared without case, is replaced whole, which also
    // drops the types registered for it earlier.
    HRESULT RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                        BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) override {
        if (name == nullptr) return E_POINTER;
        return Traced("IFilterMapper::RegisterPin", [&] {
            return ChangeLegacy(filter, [&](FilterData &data) {
                FilterPinData pin;
                pin.name = name;
                pin.flags = (zero ? REG_PINFLAG_B_ZERO : 0) |
                            (rendered ? REG_PINFLAG_B_RENDERER : 0) |
                            (many ? REG_PINFLAG_B_MANY : 0) | (output ? REG_PINFLAG_B_OUTPUT : 0);
                pin.connectsToFilter = connectsToFilter;
                if (connectsToPin) pin.connectsToPin = connectsToPin;
                if (auto *old = FindPin(data, name))
                    *old = std::move(pin);
                else
                    data.pins.push_back(std::move(pin));
                return S_OK;
            });
        });
    }
    // Appends the pair to the named pin, and a pair given twice is stored twice. The calls must
    // come in the order RegisterFilter, RegisterPin, RegisterPinType, or kNotFound comes back.
    HRESULT RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                            CLSID subType) override {
        if (pinName == nullptr) return E_POINTER;
        return Traced("IFilterMapper::RegisterPinType", [&] {
            return ChangeLegacy(filter, [&](FilterData &data) {
                auto *pin = FindPin(data, pinName);
                if (pin == nullptr) return kNotFound;
                pin->types.emplace_back(majorType, subType);
                return S_OK;
            });
        });
    }
    // Deletes the legacy entry keyed by the CLSID text, together with all its pins.
    HRESULT UnregisterFilter(CLSID filter) override {
        return Traced("IFilterMapper::UnregisterFilter", [&] {
            return detail::DeleteInstance(CLSID_LegacyAmFilterCategory, FormatGuid(filter));
        });
    }
    HRESULT UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    HRESULT UnregisterPin(CLSID filter, LPCWSTR name) override {
        if (name == nullptr) return E_POINTER;
        return Traced("IFilterMapper::UnregisterPin", [&] {
            return ChangeLegacy(filter, [&](FilterData &data) {
                const auto before = data.pins.size();
                // Every pin whose name matches without case is removed; kNotFound comes back only
                // when none did.
                std::erase_if(data.pins, [&](const FilterPinData &p) {
                    return EqualsNoCase(p.name, WideView(name));
                });
                return data.pins.size() == before ? kNotFound : S_OK;
            });
        });
    }
    // The older enumeration never matches exactly and takes at most one type pair for each side.
    HRESULT EnumMatchingFilters(IEnumRegFilters **enumerator, DWORD minimumMerit, BOOL inputNeeded,
                                CLSID inputMajor, CLSID inputSub, BOOL render, BOOL outputNeeded,
                                CLSID outputMajor, CLSID outputSub) override {
        if (enumerator == nullptr) return E_POINTER;
        *enumerator = nullptr;
        return Traced("IFilterMapper::EnumMatchingFilters", [&] {
            std::vector<std::pair<GUID, GUID>> in, out;
            // When both GUIDs are null there is no type condition at all (an empty list), not a
            // (GUID_NULL, GUID_NULL) pair. This matters for pins registered with no types, which
            // only the empty list accepts.
            if (inputMajor != GUID_NULL || inputSub != GUID_NULL)
                in.emplace_back(inputMajor, inputSub);
            if (outputMajor != GUID_NULL || outputSub != GUID_NULL)
                out.emplace_back(outputMajor, outputSub);
            *enumerator =
                new RegFilterEnumerator(Matching(minimumMerit, false, inputNeeded != FALSE, in,
                                                 render != FALSE, outputNeeded != FALSE, out));
            return S_OK;
        });
    }

private:
    // Private so the object is destroyed only through Release.
    ~FilterMapper() = default;

    // Runs body under ExceptionBarrier and traces the resulting HRESULT with the method name, on
    // success and on failure.
    template <class F>
    static HRESULT Traced(const char *method, F &&body) {
        const HRESULT hr = ExceptionBarrier(std::forward<F>(body));
        kMapperTrace.Call(hr, method);
        return hr;
    }

    // A null or empty instance name falls back to the CLSID text. Version 2 registrations without
    // an instance therefore share the key that legacy RegisterFilter uses.
    static std::u16string InstanceName(LPCOLESTR instance, REFCLSID filter) {
        return instance != nullptr && instance[0] != 0 ? std::u16string(instance)
                                                       : FormatGuid(filter);
    }

    // The decoded data of the class's legacy entry, or nullopt when there is no entry or its data
    // does not decode.
    static std::optional<FilterData> Legacy(REFCLSID filter) {
        const auto entry = detail::ReadInstance(CLSID_LegacyAmFilterCategory, FormatGuid(filter));
        if (!entry) return std::nullopt;
        return DecodeFilterData(entry->filterData.data(), entry->filterData.size());
    }

    // A read-modify-write of a legacy entry. Data that does not decode starts over as version 1,
    // MERIT_NORMAL, no pins. The entry is written back only when change succeeds, reusing its own
    // instance and friendly name.
    template <class Change>
    static HRESULT ChangeLegacy(REFCLSID filter, Change &&change) {
        const auto entry = detail::ReadInstance(CLSID_LegacyAmFilterCategory, FormatGuid(filter));
        if (!entry) return kNotFound;
        auto data = DecodeFilterData(entry->filterData.data(), entry->filterData.size());
        if (!data) data = FilterData{1, MERIT_NORMAL, {}};
        const HRESULT hr = change(*data);
        if (FAILED(hr)) return hr;
        return detail::WriteInstance(CLSID_LegacyAmFilterCategory, entry->instance,
                                     entry->friendlyName, filter, EncodeFilterData(*data));
    }

    // Returns the first pin whose name matches without case. The pointer points into data.pins and
    // goes stale if that vector grows.
    static FilterPinData *FindPin(FilterData &data, LPCWSTR name) {
        for (auto &pin : data.pins)
            if (EqualsNoCase(pin.name, WideView(name))) return &pin;
        return nullptr;
    }

    // Starts at 1, the reference that NewFilterMapper hands to its caller.
    std::atomic<ULONG> refs_{1};
};

}  // namespace

// Matching with exact fixed to false, for callers outside the mapper.
std::vector<RegisteredFilter> MatchingFilters(
    DWORD minimumMerit, bool inputNeeded, const std::vector<std::pair<GUID, GUID>> &inputTypes,
    bool render, bool outputNeeded, const std::vector<std::pair<GUID, GUID>> &outputTypes) {
    return Matching(minimumMerit, false, inputNeeded, inputTypes, render, outputNeeded,
                    outputTypes);
}

namespace detail {

// Returned through IFilterMapper2, the same pointer QueryInterface gives for IUnknown.
IUnknown *NewFilterMapper() {
    return static_cast<IFilterMapper2 *>(new FilterMapper);
}

}  // namespace detail
}  // namespace vex::media
