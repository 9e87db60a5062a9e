// Walking a graph through its interfaces: the filters of a graph, the pins of a filter, and
// where a pin leads. Each result carries its own references.
#pragma once

#include <platform/media/interfaces.h>

#include <string>
#include <vector>

namespace vex::media {

std::vector<ComPtr<IBaseFilter>> FiltersOf(IFilterGraph *graph);
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter *filter);
// The unconnected pins of one direction.
std::vector<ComPtr<IPin>> FreePinsOf(IBaseFilter *filter, PIN_DIRECTION direction);
PIN_DIRECTION DirectionOf(IPin *pin);
// The filter the pin belongs to, or null.
ComPtr<IBaseFilter> OwnerOf(IPin *pin);
// The pin it is connected to, or null.
ComPtr<IPin> PeerOf(IPin *pin);
std::u16string PinName(IPin *pin);
// A connected input and no connected output: where a stream ends.
bool IsRendererFilter(IBaseFilter *filter);

}  // namespace vex::media
