// The AVI filters in the DirectShow filter category, by a built-in provider like the other stock
// filters (found by name: vexgraph, the device enumerator). Automatic graph building reads the
// registry only: RegisterAviFilters writes the splitter and the decompressor there with a normal
// merit and their pin types, so that Render, RenderStream and intelligent connect put them
// between a file source and the renderers. The mux is never picked on its own.
#include "avi_listing.h"

#include <platform/base/errors.h>
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/capture_graph.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/guids.h>

namespace vex::media::detail {
namespace {

// Builds one pin of the listing's filter data. An input pin has no flags and an output pin has
// REG_PINFLAG_B_OUTPUT; types holds pairs of major and minor types.
FilterPinData PinOf(const char16_t *name, bool output, std::vector<std::pair<CLSID, CLSID>> types) {
    FilterPinData pin;
    pin.name = name;
    pin.flags = output ? REG_PINFLAG_B_OUTPUT : 0;
    pin.types = std::move(types);
    return pin;
}

// The instance name is the CLSID as text. The filter data, version 1 with the given merit and
// pins, is encoded with EncodeFilterData.
DeviceEntry EntryOf(const char16_t *name, const CLSID &clsid, DWORD merit,
                    std::vector<FilterPinData> pins) {
    DeviceEntry e;
    e.friendlyName = name;
    e.clsid = clsid;
    e.instance = FormatGuid(clsid);
    FilterData data;
    data.version = 1;
    data.merit = merit;
    data.pins = std::move(pins);
    e.filterData = EncodeFilterData(data);
    return e;
}

// The splitter and decompressor pins and types here match what RegisterAviFilters writes, so the
// two must change together. Only this listing includes the mux, with MERIT_DO_NOT_USE.
std::vector<DeviceEntry> AviFilters() {
    return {
        EntryOf(u"AVI Mux", CLSID_AviDest, MERIT_DO_NOT_USE,
                {PinOf(u"Input 00", false, {{GUID_NULL, GUID_NULL}}),
                 PinOf(u"AVI Out", true, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}})}),
        EntryOf(u"AVI Splitter", CLSID_AviSplitter, MERIT_NORMAL,
                {PinOf(u"input pin", false, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}),
                 PinOf(u"Stream 00", true,
                       {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}})}),
        EntryOf(u"AVI Decompressor", CLSID_AviDecompressor, MERIT_NORMAL,
                {PinOf(u"XForm In", false,
                       {{MEDIATYPE_Video, MEDIASUBTYPE_MJPG},
                        {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                        {MEDIATYPE_Video, MEDIASUBTYPE_UYVY}}),
                 PinOf(u"XForm Out", true,
                       {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
                        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}})}),
    };
}

}  // namespace

void ListAviFilters() {
    // AviFilters is passed as a function, not called here.
    AddDeviceProvider(CLSID_LegacyAmFilterCategory, AviFilters);
}

}  // namespace vex::media::detail

namespace vex::media {

// FALSE removes the splitter and the decompressor from the category. A filter that was never
// registered (ERROR_FILE_NOT_FOUND) counts as removed, so unregistering twice succeeds. TRUE
// writes both with MERIT_NORMAL and stops at the first failure, leaving any filter registered
// before it in place.
HRESULT RegisterAviFilters(BOOL registerThem) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    if (!registerThem) {
        for (const CLSID *clsid : {&CLSID_AviSplitter, &CLSID_AviDecompressor}) {
            hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *clsid);
            if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return hr;
        }
        return S_OK;
    }
    const REGPINTYPES fileTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi}};
    const REGPINTYPES streamTypes[] = {{&MEDIATYPE_Video, &GUID_NULL},
                                       {&MEDIATYPE_Audio, &GUID_NULL}};
    // Each pin gives REGFILTERPINS2 flags, instance count, type count and types, with no mediums
    // or category. The splitter has one input of one type and one output of two.
    const REGFILTERPINS2 splitterPins[] = {
        {0, 1, 1, fileTypes, 0, nullptr, nullptr},
        {REG_PINFLAG_B_OUTPUT, 1, 2, streamTypes, 0, nullptr, nullptr},
    };
    const REGPINTYPES pictureIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG},
                                     {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                     {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}};
    const REGPINTYPES pictureOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                      {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                      {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
    // The decompressor's pins carry three types each, in the same order as the listing.
    const REGFILTERPINS2 decompressorPins[] = {
        {0, 1, 3, pictureIn, 0, nullptr, nullptr},
        {REG_PINFLAG_B_OUTPUT, 1, 3, pictureOut, 0, nullptr, nullptr},
    };
    struct Entry {
        const CLSID *clsid;
        const char16_t *name;
        const REGFILTERPINS2 *pins;
    };
    for (const Entry &e : {Entry{&CLSID_AviSplitter, u"AVI Splitter", splitterPins},
                           Entry{&CLSID_AviDecompressor, u"AVI Decompressor", decompressorPins}}) {
        REGFILTER2 data{};
        data.dwVersion = 2;
        data.dwMerit = MERIT_NORMAL;
        // Both filters have exactly two pins, the arrays above.
        data.cPins2 = 2;
        data.rgPins2 = e.pins;
        hr = mapper->RegisterFilter(*e.clsid, e.name, nullptr, nullptr, nullptr, &data);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace vex::media
