// The named values of the codec parameters that take one of a few settings (profile, level,
// the on/off switches, the H.264 speed). They become the parameters' valid-value lists, so
// that a host shows them by name (the property pages as combo boxes) and a value outside the
// list is refused when it is set.
#pragma once

#include <platform/com/guid.h>

#include <span>

namespace vex::codecs {

struct ParamChoice {
    int value;
    const char16_t *label;
};

// The named values of parameter `paramId` of the filter `filterClsid`; empty for a parameter
// that takes any number of its range.
std::span<const ParamChoice> ChoicesOf(const CLSID &filterClsid, const GUID &paramId);

}  // namespace vex::codecs
