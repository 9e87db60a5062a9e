// Settings of the stock test sources as text, the way property bags carry them (vexgraph's
// KEY=VALUE words arrive as VT_BSTR values).
#pragma once

#include <platform/media/property_bag_persist.h>

#include <optional>
#include <string>

namespace vex::media {

// A whole decimal integer, nothing else around it.
std::optional<LONGLONG> ParseInteger(const std::string &text);
// A non-negative decimal ("29.97"), without locale or exponent surprises.
std::optional<double> ParseNumber(const std::string &text);
// yes/no, true/false, on/off, 1/0 in any case.
std::optional<bool> ParseFlag(std::string text);
// A value of the bag as text; nullopt when the bag does not hold it. A value that cannot be
// turned into text sets `hr` to E_INVALIDARG.
std::optional<std::string> ReadSetting(IPropertyBag *bag, const char16_t *name, HRESULT &hr);
HRESULT WriteSetting(IPropertyBag *bag, const char16_t *name, const std::string &text);

}  // namespace vex::media
