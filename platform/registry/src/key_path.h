// Splitting a subkey path ("SOFTWARE\ORVEL\ZN4") into its names.
#pragma once

#include <platform/base/win_types.h>
#include <platform/registry/batch.h>

#include <string>
#include <string_view>
#include <vector>

namespace vex::registry {

// Splits a path at '\'. An empty path gives no names; one trailing '\' is ignored. An empty
// name inside the path gives ERROR_BAD_PATHNAME, a name longer than 255 characters
// ERROR_INVALID_PARAMETER.
LONG SplitKeyPath(std::u16string_view path, std::vector<std::u16string> &names);

}  // namespace vex::registry
