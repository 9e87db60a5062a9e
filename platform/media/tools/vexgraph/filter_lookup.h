// Finding filters for vexgraph: by friendly name through the device enumerator and the stock
// filters' names, by class id, and the other way round (a class id's friendly name).
#pragma once

#include <platform/media/device_enum.h>
#include <platform/media/interfaces.h>

#include <map>
#include <string>

namespace vex::tools::vexgraph {

// The stock filters vexgraph knows by name, whether or not they are registered.
const std::map<std::string, CLSID> &StockFilters();

// Makes the filter of that friendly name (case-insensitive): the first registered filter or
// device of that name in any category, else a stock filter. VFW_E_NOT_FOUND when none has it.
HRESULT CreateFilterByName(const std::string &name, IBaseFilter **filter);

// A text value of a property bag ("FriendlyName", "CLSID"), or empty.
std::string ReadBagText(IPropertyBag *bag, const char16_t *name);

// Friendly names of the class ids the device enumerator and the stock list know.
std::map<CLSID, std::string> FriendlyNames();

}  // namespace vex::tools::vexgraph
