// The filter graph manager (CLSID_FilterGraph) and the runtime's built-in classes.
//
// The graph answers IGraphBuilder (IFilterGraph), IMediaControl, IMediaEvent(Ex),
// IMediaEventSink, IMediaFilter (IPersist) and IPersistStream (the whole graph; see
// graph_file.h and docs/media.md, "Saved graphs").
//  - AddFilter keeps names unique: a taken name gets " 0001", " 0002", ... appended
//    (VFW_S_DUPLICATE_NAME); a filter added without a name is named "0001", "0002", ...
//  - ConnectDirect and Connect connect two pins of filters in the graph while it is stopped
//    (Connect tries the direct connection only in this version).
//  - State changes go to the filters downstream first (renderers, then their upstream
//    filters, sources last). Pause returns S_FALSE while a renderer waits for its first sample;
//    GetState waits for it up to its timeout and answers VFW_S_STATE_INTERMEDIATE meanwhile.
//  - Without a SetSyncSource the graph uses a new system clock from its first Pause;
//    SetSyncSource(null) runs without a clock (renderers present samples as they arrive).
//  - Events go to a queue read with GetEvent; EC_COMPLETE is handled by default: the graph
//    sends one EC_COMPLETE when every renderer of the run has sent its own. A renderer is a
//    filter with a connected input pin and no connected output pin. SetNotifyWindow posts the
//    window's message (wParam 0, lParam the instance data) through vex::media's notification
//    target for every event queued.
#pragma once

#include <platform/media/interfaces.h>

namespace vex::media {

HRESULT CreateFilterGraph(IUnknown *outer, REFIID riid, void **object);

// Makes the runtime's classes creatable with CoCreateInstance: the filter graph, the system
// clock, the memory allocator, the Smart Tee and the Null Renderer. Idempotent.
void RegisterMediaClasses();

}  // namespace vex::media
