// The card's entries in the system device enumerator and its class ids.
#include <platform/base/exception_barrier.h>
#include <platform/card/card_devices.h>
#include <platform/card/video_proc.h>
#include <platform/com/guid.h>
#include <platform/com/runtime.h>
#include <platform/media/filter_mapper.h>

#include <mutex>

#include "capture_filter.h"
#include "crossbar_filter.h"

namespace vex::card {
namespace {

// Creates card `index`'s filter inside the exception barrier, so a thrown exception becomes an
// HRESULT. `*object` is cleared first, so it stays null when the card is missing from the table or
// unplugged and DeviceNotConnected is returned.
template <class Filter>
HRESULT CreateFilter(int index, REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        const CardTable table = StateStore::Shared().Load();
        const CardState *c = table.Find(index);
        if (!c || !c->plugged) return DeviceNotConnected();
        vex::ComPtr<Filter> filter(new Filter(index));
        return filter->NonDelegatingQueryInterface(riid, object);
    });
}

// Builds one entry per plugged card in the stored table, as capture filters when `capture` is
// true, else as crossbars; unplugged cards are left out of the listing.
std::vector<vex::media::DeviceEntry> Devices(bool capture) {
    std::vector<vex::media::DeviceEntry> devices;
    CardTable table;
    try {
        table = StateStore::Shared().Load();
    } catch (const std::exception &) {
        return devices;  // no state folder: no cards
    }
    for (const auto &[index, card] : table.cards) {
        if (!card.plugged) continue;
        vex::media::DeviceEntry e;
        const int n = index;
        e.friendlyName = capture ? CaptureFilterName(n) : CrossbarFilterName(n);
        e.clsid = capture ? CLSID_VexmoraCapture : CLSID_VexmoraCrossbar;
        // The instance id is a prefix plus one digit: card 2 gives vexmora_capture_2 or
        // vexmora_xbar_2.
        e.instance = (capture ? u"vexmora_capture_" : u"vexmora_xbar_") +
                     std::u16string(1, static_cast<char16_t>(u'0' + n));
        e.properties.emplace_back(u"Description", u"ORVEL Vexmora Capture Device");
        // The factory captures the index and kind by value, and CreateFilter checks the card's
        // state again at creation, so a card unplugged after enumeration is refused then.
        e.create = [n, capture](REFIID riid, void **object) {
            return capture ? CreateFilter<CaptureFilter>(n, riid, object)
                           : CreateFilter<CrossbarFilter>(n, riid, object);
        };
        devices.push_back(std::move(e));
    }
    return devices;
}

// VidProc in the DirectShow filter category, as an installed filter module is listed: by name
// for tools, never picked by automatic graph building.
std::vector<vex::media::DeviceEntry> VidProcListing() {
    vex::media::DeviceEntry e;
    e.friendlyName = u"VidProc";
    e.clsid = CLSID_VidProc;
    e.instance = vex::FormatGuid(CLSID_VidProc);
    vex::media::FilterData data;
    data.version = 1;
    data.merit = MERIT_DO_NOT_USE;
    // Two pins, input then output, both accepting video of any subtype; only the output carries
    // REG_PINFLAG_B_OUTPUT.
    for (const auto &[name, output] : {std::pair{u"XForm In", false}, {u"XForm Out", true}}) {
        vex::media::FilterPinData pin;
        pin.name = name;
        pin.flags = output ? REG_PINFLAG_B_OUTPUT : 0;
        pin.types = {{MEDIATYPE_Video, GUID_NULL}};
        data.pins.push_back(std::move(pin));
    }
    // The pin list, version and merit are encoded into the entry's filter data.
    e.filterData = vex::media::EncodeFilterData(data);
    return {std::move(e)};
}

}  // namespace

// The index becomes a single character after the name: index 0 gives Vexmora Capture 0.
std::u16string CaptureFilterName(int index) {
    return u"Vexmora Capture " + std::u16string(1, static_cast<char16_t>(u'0' + index));
}

std::u16string CrossbarFilterName(int index) {
    return u"Vexmora Xbar " + std::u16string(1, static_cast<char16_t>(u'0' + index));
}

HRESULT CreateCaptureFilter(int index, REFIID riid, void **object) {
    return CreateFilter<CaptureFilter>(index, riid, object);
}

HRESULT CreateCrossbarFilter(int index, REFIID riid, void **object) {
    return CreateFilter<CrossbarFilter>(index, riid, object);
}

// Adds the three enumerator categories and the three built-in classes; call_once makes repeated
// calls, including the one made at load, register only once.
void RegisterCardDevices() {
    static std::once_flag once;
    std::call_once(once, [] {
        vex::media::AddDeviceProvider(CLSID_VideoInputDeviceCategory, [] { return Devices(true); });
        vex::media::AddDeviceProvider(AM_KSCATEGORY_CROSSBAR, [] { return Devices(false); });
        vex::media::AddDeviceProvider(CLSID_LegacyAmFilterCategory, VidProcListing);
        vex::com::RegisterBuiltinClass(CLSID_VexmoraCapture,
                                       [](IUnknown *outer, REFIID riid, void **object) {
                                           // Created through its class id, each filter refuses
                                           // aggregation and always opens card 0.
                                           if (outer) return CLASS_E_NOAGGREGATION;
                                           return CreateCaptureFilter(0, riid, object);
                                       });
        vex::com::RegisterBuiltinClass(CLSID_VexmoraCrossbar,
                                       [](IUnknown *outer, REFIID riid, void **object) {
                                           if (outer) return CLASS_E_NOAGGREGATION;
                                           return CreateCrossbarFilter(0, riid, object);
                                       });
        vex::com::RegisterBuiltinClass(CLSID_VidProc, CreateVidProc);
    });
}

namespace {
// Loading the library installs the driver, as a real driver is there before any program runs.
[[maybe_unused]] const bool kRegistered = (RegisterCardDevices(), true);
}  // namespace

}  // namespace vex::card
