// The capture graph builder (CLSID_CaptureGraphBuilder2, ICaptureGraphBuilder2): builds capture,
// preview and file-writing chains on a filter graph.
//
//   SetFiltergraph / GetFiltergraph   the graph to build on; GetFiltergraph makes one when none
//                                     was given
//   FindInterface(category, type, filter, iid)
//                                     the filter itself, then its pins (of the pin category and
//                                     major type when given), then the filters and pins
//                                     downstream and upstream of it; LOOK_UPSTREAM_ONLY and
//                                     LOOK_DOWNSTREAM_ONLY search one direction and skip the
//                                     filter itself
//   FindPin(source, direction, category, type, unconnected, index)
//                                     the index-th pin that fits
//   RenderStream(category, type, source, intermediate, sink)
//                                     from the source's pin of that category and type (or the
//                                     pin given) through the intermediate filter to the sink,
//                                     with intelligent connect; a null sink renders the stream.
//                                     Preview from a filter without a preview pin goes through a
//                                     Smart Tee on its capture pin (VFW_S_NOPREVIEWPIN), which
//                                     capture then uses too
//   SetOutputFileName(type, file)     makes the multiplexer (MEDIASUBTYPE_Avi: the AVI Mux; else
//                                     the class id given) and, unless the multiplexer writes
//                                     files itself, a File Writer with the file, connected
#pragma once

#include <platform/media/device_interfaces.h>

#include <optional>

inline constexpr GUID LOOK_UPSTREAM_ONLY = vex::MakeGuid("AC798BE0-98E3-11D1-B3F1-00AA003761C5");
inline constexpr GUID LOOK_DOWNSTREAM_ONLY = vex::MakeGuid("AC798BE1-98E3-11D1-B3F1-00AA003761C5");
inline constexpr CLSID CLSID_AviDest = vex::MakeGuid("E2510970-F137-11CE-8B67-00AA00A3F1A6");

namespace vex::media {

HRESULT CreateCaptureGraphBuilder(IUnknown *outer, REFIID riid, void **object);

// The pin's category (AMPROPSETID_Pin through IKsPropertySet), or nothing.
std::optional<GUID> PinCategoryOf(IPin *pin);

}  // namespace vex::media
