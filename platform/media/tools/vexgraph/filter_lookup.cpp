/*
 * Resolves filter names against the system device enumerator and a fixed stock list. ForEachDevice
 * walks each category's monikers and hands each entry's friendly name and class id text to a
 * visitor that can stop the walk. CreateFilterByName uses it to bind the first case-insensitive
 * match, then falls back to the stock list. FriendlyNames uses it to build the reverse map from
 * class id to name.
 */
#include "filter_lookup.h"

#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/errors.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace vex::tools::vexgraph {
namespace {

// The cast to unsigned char keeps bytes above 127, such as UTF-8 bytes, out of the negative range
// that std::tolower does not accept; only ASCII letters change.
std::string Lower(std::string text) {
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Calls `visit(moniker, friendly name, class id text)` for every entry of every known category
// until it answers true.
void ForEachDevice(
    const std::function<bool(IMoniker *, const std::string &, const std::string &)> &visit) {
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress())))
        return;
    for (const CLSID &category : media::KnownCategories()) {
        if (category == CLSID_ActiveMovieCategories) continue;
        ComPtr<IEnumMoniker> monikers;
        // An empty category answers S_FALSE with no enumerator, so anything but S_OK is skipped
        // rather than used.
        if (devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
            continue;
        ComPtr<IMoniker> moniker;
        while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            // A moniker without a readable property bag is passed over; one with a bag but no text
            // properties is still visited with empty strings.
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::iid,
                                              bag.ReleaseAndGetVoidAddress())))
                continue;
            if (visit(moniker.Get(), ReadBagText(bag.Get(), u"FriendlyName"),
                      ReadBagText(bag.Get(), u"CLSID")))
                return;
        }
    }
}

}  // namespace

const std::map<std::string, CLSID> &StockFilters() {
    static const std::map<std::string, CLSID> stock = {
        {"Smart Tee", CLSID_SmartTee},
        {"Null Renderer", CLSID_NullRenderer},
        {"File Writer", CLSID_FileWriter},
        {"File Source (Async)", CLSID_AsyncReader},
        {"Vex Test Video Source", CLSID_VexTestVideoSource},
        {"Vex Test Audio Source", CLSID_VexTestAudioSource},
    };
    return stock;
}

HRESULT CreateFilterByName(const std::string &name, IBaseFilter **filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    const std::string wanted = Lower(name);
    // Stays VFW_E_NOT_FOUND unless the visitor matched a name; a matching entry whose bind fails
    // returns that failure instead of falling back to the stock list.
    HRESULT hr = VFW_E_NOT_FOUND;
    ForEachDevice([&](IMoniker *moniker, const std::string &friendly, const std::string &) {
        if (Lower(friendly) != wanted) return false;
        hr = moniker->BindToObject(nullptr, nullptr, IBaseFilter::iid,
                                   reinterpret_cast<void **>(filter));
        return true;
    });
    if (hr != VFW_E_NOT_FOUND) return hr;
    for (const auto &[stockName, clsid] : StockFilters())
        if (Lower(stockName) == wanted)
            return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                    reinterpret_cast<void **>(filter));
    return VFW_E_NOT_FOUND;
}

std::map<CLSID, std::string> FriendlyNames() {
    std::map<CLSID, std::string> names;
    // Stock names go in first with operator[]; the emplace below never overwrites, so an
    // enumerated name replaces neither a stock name nor an earlier enumerated name for the same
    // class id.
    for (const auto &[name, clsid] : StockFilters()) names[clsid] = name;
    ForEachDevice([&](IMoniker *, const std::string &friendly, const std::string &clsidText) {
        // Entries whose CLSID text does not parse or whose friendly name is empty are left out;
        // answering false keeps the walk going over every entry.
        if (auto clsid = ParseGuid(Utf8ToUtf16(clsidText)); clsid && !friendly.empty())
            names.emplace(*clsid, friendly);
        return false;
    });
    return names;
}

std::string ReadBagText(IPropertyBag *bag, const char16_t *name) {
    VARIANT v;
    // Initialised so VariantClear below is valid even when Read fails; only a non-null BSTR is
    // converted, any other value gives an empty string.
    VariantInit(&v);
    std::string out;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
        out = Utf16ToUtf8(v.bstrVal);
    VariantClear(&v);
    return out;
}

}  // namespace vex::tools::vexgraph
