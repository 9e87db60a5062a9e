// Automatic graph building for the graph manager: Connect through converters, and Render.
#pragma once

#include <platform/media/interfaces.h>

namespace vex::media::detail {

// Connects `output` to `input`: directly, else through one or two filters: those already in the
// graph with free pins first, then registered filters whose pins fit (highest merit first,
// never at or below MERIT_DO_NOT_USE). Filters added on a way
// that did not work are removed again. VFW_E_CANNOT_CONNECT when nothing works; errors that no
// filter can mend (pins not in the graph, the graph running, a pin already connected) are
// returned as they are.
HRESULT ConnectThroughFilters(IGraphBuilder *graph, IPin *output, IPin *input);

// Renders `output`: connects it to a filter already in the graph, else to a registered filter,
// that takes its type, and renders that filter's free outputs in turn, until every branch ends
// in a filter without free outputs (a renderer, or a multiplexer already writing its file). VFW_S_PARTIAL_RENDER
// when some outputs of an added filter could not be rendered; VFW_E_CANNOT_RENDER when none.
HRESULT RenderPin(IGraphBuilder *graph, IPin *output);

}  // namespace vex::media::detail
