// CDSBase: the stateless helpers the graph layer is built on. Finding a device filter by its
// friendly name, pins by index, name, category or direction, connecting two filters, walking
// crossbar pins, removing everything downstream of a filter, writing a graph file.
//
// A returned interface pointer carries one reference for the caller. No helper throws: failure
// is a null result or a failure HRESULT.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/interfaces.h>

class CDSBase {
public:
    CDSBase() = default;
    virtual ~CDSBase();

    // The occurrence-th filter (from 0) of the category whose "FriendlyName" (or, with
    // byClsid, whose "CLSID" text) equals `name` without regard to case; null when there is
    // none, the category is empty or the enumerator cannot be made.
    IBaseFilter *FindDeviceFilter(REFCLSID category, BOOL byClsid, LPCWSTR name, int occurrence);

    // The index-th pin (from 0) of a direction (PINDIR_INPUT 0, PINDIR_OUTPUT 1).
    IPin *GetPinByIndex(IBaseFilter *filter, PIN_DIRECTION direction, int index);
    // The first pin of a direction that is not connected.
    IPin *GetUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction);
    // Whether the pin's category (read through its IKsPropertySet) is the one a pseudo name
    // stands for: "_ANALOGVIDEOIN" (an input pin only), "_CAPTURE", "_PREVIEW", "_VBI", "_CC",
    // "_VIDEOPORT"; compared with case.
    bool IsPinOfCategory(IPin *pin, LPCWSTR pseudoName);
    // The first pin matching `name`: a name starting with "_" is first tried as a pseudo name
    // of a category; otherwise the pin names are compared without regard to case, and a name
    // starting with "?" matches whatever the first letter.
    IPin *FindPinByName(IBaseFilter *filter, LPCWSTR name);

    // Connects an output of `up` to an input of `down`: the named pins (FindPinByName, then the
    // filter's own FindPin), or the first unconnected ones. Both pins are first disconnected
    // from whatever they were connected to, then connected directly; unless directOnly, a
    // failed direct connection is retried with intermediate filters. E_FAIL for a missing
    // filter or downstream pin; the HRESULT of FindPin for a missing upstream pin.
    HRESULT ConnectFilters(IGraphBuilder *graph, IBaseFilter *up, LPCWSTR upPin, IBaseFilter *down,
                           LPCWSTR downPin, BOOL directOnly);

    // The occurrence-th crossbar pin (from 0) of a physical connector type among the outputs
    // (direction 1) or inputs (0); `index` gets its crossbar index. Null when there is none.
    IPin *FindCrossbarPin(IBaseFilter *crossbar, LONG physicalType, PIN_DIRECTION direction,
                          LONG *index, int occurrence);

    // Removes every filter downstream of `filter` from the graph, depth first. With removeSelf
    // the filter goes too and the caller's reference to it is released (do not use it after).
    void RemoveDownstream(IBaseFilter *filter, IGraphBuilder *graph, BOOL removeSelf);

    // Writes the graph to a compound file with one stream "ActiveMovieGraph" (replacing the
    // file); the first failing HRESULT.
    HRESULT SaveGraphFile(IGraphBuilder *graph, LPCWSTR path);
};
