// The base tables of error names (error_name_tables.cpp).
#pragma once

#include <platform/base/error_names.h>

#include <cstddef>
#include <iterator>

namespace vex::detail {
extern const Win32ErrorNameEntry kWin32ErrorNames[];
extern const std::size_t kWin32ErrorNameCount;
extern const HresultNameEntry kHresultNames[];
extern const std::size_t kHresultNameCount;
}  // namespace vex::detail
