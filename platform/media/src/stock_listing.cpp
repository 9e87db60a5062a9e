// The stock filters listed in the DirectShow filter category, as the device enumerator shows
// them: a built-in provider, so that nothing is written to the registry and a read-only registry
// lists them too.
#include "stock_listing.h"

#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/guids.h>

namespace vex::media::detail {
namespace {

struct Stock {
    const char16_t *name;
    const CLSID *clsid;
    std::vector<FilterPinData> pins;
};

FilterPinData PinOf(const char16_t *name, bool output, const GUID &major) {
    FilterPinData pin;
    pin.name = name;
    pin.flags = output ? REG_PINFLAG_B_OUTPUT : 0;
    pin.types = {{major, GUID_NULL}};
    return pin;
}

std::vector<DeviceEntry> StockFilters() {
    const Stock stock[] = {
        {u"Smart Tee",
         &CLSID_SmartTee,
         {PinOf(u"Input", false, GUID_NULL), PinOf(u"Capture", true, GUID_NULL),
          PinOf(u"Preview", true, GUID_NULL)}},
        {u"Null Renderer", &CLSID_NullRenderer, {PinOf(u"In", false, GUID_NULL)}},
        {u"File Writer", &CLSID_FileWriter, {PinOf(u"in", false, MEDIATYPE_Stream)}},
        {u"File Source (Async)", &CLSID_AsyncReader, {PinOf(u"Output", true, MEDIATYPE_Stream)}},
        {u"Vex Test Video Source",
         &CLSID_VexTestVideoSource,
         {PinOf(u"Output", true, MEDIATYPE_Video)}},
    };
    std::vector<DeviceEntry> entries;
    for (const auto &s : stock) {
        DeviceEntry e;
        e.friendlyName = s.name;
        e.clsid = *s.clsid;
        e.instance = FormatGuid(*s.clsid);
        FilterData data;
        data.version = 1;
        data.merit = MERIT_DO_NOT_USE;  // never picked by automatic graph building
        data.pins = s.pins;
        e.filterData = EncodeFilterData(data);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

void ListStockFilters() {
    AddDeviceProvider(CLSID_LegacyAmFilterCategory, StockFilters);
}

}  // namespace vex::media::detail
