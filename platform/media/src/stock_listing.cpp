// The stock filters listed in the DirectShow filter category, as the device enumerator shows
// them: a built-in provider, so that nothing is written to the registry and a read-only registry
// lists them too.
#include "stock_listing.h"

#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/guids.h>
// The renderers (audio and video): listed beside the other stock filters.
#include <platform/media/audio_renderers.h>
#include <platform/media/video_renderers.h>

namespace vex::media::detail {
namespace {

// One listed filter: its name, a pointer to its class id, and the pins described in its filter
// data.
struct Stock {
    const char16_t *name;
    const CLSID *clsid;
    std::vector<FilterPinData> pins;
};

// Each pin gets one media type, the given major type with a GUID_NULL subtype. Only the output
// flag is set, so an input pin has flags 0.
FilterPinData PinOf(const char16_t *name, bool output, const GUID &major) {
    FilterPinData pin;
    pin.name = name;
    pin.flags = output ? REG_PINFLAG_B_OUTPUT : 0;
    pin.types = {{major, GUID_NULL}};
    return pin;
}

// Builds the whole list afresh on each call. Each entry's instance name is its class id in text
// form, and its filter data is encoded from version 1, the merit and the pins.
std::vector<DeviceEntry> StockFilters() {
    // The order of this array is the order of the returned entries.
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
        {u"Vex Test Audio Source",
         &CLSID_VexTestAudioSource,
         {PinOf(u"Output", true, MEDIATYPE_Audio)}},
        // The renderers.
        {u"Overlay Mixer",
         &CLSID_OverlayMixer,
         {PinOf(u"XForm In", false, MEDIATYPE_Video), PinOf(u"XForm Out", true, MEDIATYPE_Video)}},
        {u"Video Renderer", &CLSID_VideoRenderer, {PinOf(u"Input", false, MEDIATYPE_Video)}},
        {u"Video Mixing Renderer",
         &CLSID_VideoMixingRenderer,
         {PinOf(u"VMR Input0", false, MEDIATYPE_Video)}},
        {u"Video Mixing Renderer 9",
         &CLSID_VideoMixingRenderer9,
         {PinOf(u"VMR Input0", false, MEDIATYPE_Video)}},
        {u"Enhanced Video Renderer",
         &CLSID_EnhancedVideoRenderer,
         {PinOf(u"EVR Input0", false, MEDIATYPE_Video)}},
        {u"WaveOut Renderer",
         &CLSID_AudioRender,
         {PinOf(u"Audio Input pin (rendered)", false, MEDIATYPE_Audio)}},
        {u"DSound Renderer",
         &CLSID_DSoundRender,
         {PinOf(u"Audio Input pin (rendered)", false, MEDIATYPE_Audio)}},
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

// Hands StockFilters itself, not a list built in advance, to the provider for the legacy filter
// category.
void ListStockFilters() {
    AddDeviceProvider(CLSID_LegacyAmFilterCategory, StockFilters);
}

}  // namespace vex::media::detail
