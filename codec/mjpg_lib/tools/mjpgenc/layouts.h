// The input layouts mjpgenc offers: their names, pixel formats and the codes
// the compression library takes for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mjpg_picture_io.h"

namespace vex::tools::mjpgenc {

struct LayoutInfo {
    std::string_view name;  // as given to --layout
    vex::mjpg::picture::PixelFormat format;
    uint32_t fourcc;       // 0: reached only through the internal entry point
    uint32_t layout_code;  // what the internal entry point takes
    std::string_view description;
};

std::span<const LayoutInfo> all_layouts();

// By name: an exact match, else a case-insensitive match when only one layout
// fits. Null when there is none.
const LayoutInfo *find_layout(std::string_view name);

// "YUY2, YUYV, ..." for messages and the help text.
std::string layout_names();

}  // namespace vex::tools::mjpgenc
